#pragma once
// The service's configuration file (<app>/ZorvAIMsg/config.json): a JSON object whose values are
// all strings. The settings window edits the model keys; the rest are edited by hand.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "aiservice/reply_rules.h"
#include "aiservice/source_endpoint.h"

namespace ZorvWeb::aiservice {

struct AiServiceConfig {
  // Keys shared with the settings window. The first three tune a local model runner and are
  // only read and checked here.
  int nThreads = 4;
  int n_gpu_layers = -1;
  int nCtx = 4096;
  int maxContexts = 100;
  int maxTokens = 256;
  double temperature = 0.7;
  int historyReserveTokens = 1024;
  std::string tsc;   // instructions sent first to the reply source
  std::string qjhs;  // further instructions, sent after `tsc`
  std::string zdzkkey;
  std::string zdzkkey2;

  // Keys of this service.
  std::vector<std::string> allowedOrigins;    // "allowedOrigins": pages that may call us
  std::optional<SourceEndpoint> replySource;  // "replyUrl": chat-completions endpoint
  std::string replyModel;                     // "replyModel"
  std::string replyApiKey;                    // "replyApiKey": never logged
  std::vector<ReplyRule> replyRules;          // "replyRules"
  bool zhaofindOk = false;                    // "zhaofindReply" == "OK"

  AiServiceConfig();
};

// The marketplace's page origins, allowed when the file names none.
inline constexpr std::string_view kDefaultAllowedOrigins = "https://www.goofish.com https://goofish.com";

struct ConfigLoad {
  AiServiceConfig config;
  // One line per problem, naming the key but never its value (a key may be a secret).
  std::vector<std::string> problems;
  // True when the file as a whole could not be used and every default applies.
  bool defaults_only = false;
};

// Reads the object; a key that is absent or unusable keeps its default and is reported.
ConfigLoad ParseAiConfig(std::string_view text);
ConfigLoad LoadAiConfigFile(const std::filesystem::path& path);

// "allowedOrigins": origins separated by commas or blanks, each "http(s)://host[:port]".
// Anything else ("*", "null", a path) is dropped and reported in `rejected`.
std::vector<std::string> ParseOriginList(std::string_view text, std::vector<std::string>* rejected);

// A standard string-to-int reading: blanks, a sign, digits; stops at the first non-digit.
std::optional<int> ReadLeadingInt(std::string_view text);
std::optional<double> ReadLeadingDouble(std::string_view text);

}  // namespace ZorvWeb::aiservice
