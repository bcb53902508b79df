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
  // "allowedOrigins": pages that may call us. When the file leaves it out or blank, the
  // marketplace's origins (see FollowMarketDomain); `allowedOriginsSet` tells which.
  std::vector<std::string> allowedOrigins;
  bool allowedOriginsSet = false;
  std::optional<SourceEndpoint> replySource;  // "replyUrl": chat-completions endpoint
  std::string replyModel;                     // "replyModel"
  std::string replyApiKey;                    // "replyApiKey": never logged
  std::vector<ReplyRule> replyRules;          // "replyRules"
  bool zhaofindOk = false;                    // "zhaofindReply" == "OK"

  AiServiceConfig();
};

// The page origins of a marketplace domain: "https://www.<domain>" and "https://<domain>" (a
// leading "www." of the setting is the same site). Empty when the domain is empty or no host name.
std::vector<std::string> MarketOrigins(std::string_view market_domain);

// Unless the file set allowedOrigins, the allowed origins are those of the program's
// market_domain setting.
void FollowMarketDomain(AiServiceConfig& config, std::string_view market_domain);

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
