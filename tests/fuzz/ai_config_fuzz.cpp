// Feeds arbitrary text to the reply service's configuration reader and to the readers of its
// values, then builds the service from whatever was read.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "aiservice/ai_config.h"
#include "aiservice/chat_service.h"
#include "aiservice/reply_rules.h"
#include "aiservice/source_endpoint.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

bool IsWebOrigin(std::string_view o) { return o.starts_with("http://") || o.starts_with("https://"); }

void CheckOrigins(const std::vector<std::string>& origins) {
  for (const auto& o : origins) Check(IsWebOrigin(o) && o.find('/', o.find("//") + 2) == std::string::npos);
}

void CheckEndpoint(const ZorvWeb::aiservice::SourceEndpoint& e) {
  // Only this machine may be asked for replies.
  Check(e.address.starts_with("127.") || e.address == "::1");
  Check(!e.target.empty() && e.target[0] == '/');
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace ZorvWeb::aiservice;
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  ConfigLoad load = ParseAiConfig(text);
  Check(!load.defaults_only || !load.problems.empty());
  CheckOrigins(load.config.allowedOrigins);
  if (load.config.replySource) CheckEndpoint(*load.config.replySource);
  for (const auto& rule : load.config.replyRules) Check(!rule.keywords.empty() && !rule.reply.empty());
  // The service takes whatever numbers the file gave.
  ChatService service(load.config, 9066);
  (void)service;

  // The value readers on their own, with the same text.
  std::vector<std::string> rejected;
  CheckOrigins(ParseOriginList(text, &rejected));
  std::string why;
  if (auto e = ParseSourceUrl(text, &why)) CheckEndpoint(*e);
  else Check(!why.empty());
  std::vector<std::string> bad_rules;
  const auto rules = ParseReplyRules(text, &bad_rules);
  for (const auto& rule : rules) {
    Check(!rule.keywords.empty() && !rule.reply.empty());
    Check(MatchReplyRule(rules, rule.keywords.front()).size() > 0);
  }
  (void)ReadLeadingInt(text);
  (void)ReadLeadingDouble(text);
  return 0;
}
