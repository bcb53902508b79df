/*
 * Turns the JSON configuration text into an AiServiceConfig, starting from built-in defaults and
 * replacing the fields for which the text gives a usable value. LoadAiConfigFile reads the bytes
 * and passes them to ParseAiConfig, which gathers complaints in `problems` and still returns a
 * config. Numbers go through the ReadLeading functions. Origins from the file and from the
 * marketplace setting both go through NormaliseOrigin, so they end up in one spelling.
 * FollowMarketDomain belongs after loading, because it depends on the allowedOriginsSet flag that
 * parsing sets.
 */
#include "aiservice/ai_config.h"

#include <boost/json.hpp>
#include <cctype>
#include <charconv>
#include <cmath>
#include <fstream>
#include <sstream>

#include "tool/settings.h"

namespace ZorvWeb::aiservice {
namespace json = boost::json;

namespace {

std::string_view SkipBlanksAndPlus(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
  s.remove_prefix(i);
  // from_chars takes '-' but not '+', which a standard conversion accepts.
  if (!s.empty() && s.front() == '+') {
    s.remove_prefix(1);
    // Without this, dropping the plus would turn "+-5" into a valid -5; empty text makes the
    // caller's from_chars fail instead.
    if (!s.empty() && s.front() == '-') return {};
  }
  return s;
}

bool IsOriginChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == ':' || c == '[' ||
         c == ']';
}

// "scheme://host[:port]" in lower case, or empty when the text is no such origin.
std::string NormaliseOrigin(std::string_view item) {
  std::string s(item);
  while (!s.empty() && s.back() == '/') s.pop_back();
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::string_view rest;
  if (s.rfind("https://", 0) == 0) {
    rest = std::string_view(s).substr(8);
  } else if (s.rfind("http://", 0) == 0) {
    rest = std::string_view(s).substr(7);
  } else {
    return {};
  }
  // A leading colon would be a port without a host.
  if (rest.empty() || rest.front() == ':') return {};
  for (char c : rest) {
    // A slash left inside the text fails here, which is how an entry with a path is turned down;
    // so do "*" and "@".
    if (!IsOriginChar(c)) return {};
  }
  return s;
}

}  // namespace

// Until the program's setting is applied, the compiled-in marketplace.
AiServiceConfig::AiServiceConfig() : allowedOrigins(MarketOrigins(Settings().Get(kSettingMarketDomain))) {}

std::vector<std::string> MarketOrigins(std::string_view market_domain) {
  std::string domain(market_domain);
  for (auto& c : domain) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  while (!domain.empty() && std::isspace(static_cast<unsigned char>(domain.back()))) domain.pop_back();
  while (!domain.empty() && std::isspace(static_cast<unsigned char>(domain.front()))) domain.erase(0, 1);
  if (domain.rfind("www.", 0) == 0) domain.erase(0, 4);
  // NormaliseOrigin would accept a port, so a domain with a colon has to be turned away here.
  if (domain.empty() || domain.find(':') != std::string::npos) return {};
  std::string www = NormaliseOrigin("https://www." + domain);
  std::string bare = NormaliseOrigin("https://" + domain);
  if (www.empty() || bare.empty()) return {};
  return {std::move(www), std::move(bare)};
}

void FollowMarketDomain(AiServiceConfig& config, std::string_view market_domain) {
  // The flag decides, not whether the list is empty: a file whose entries were all rejected keeps
  // its empty list.
  if (!config.allowedOriginsSet) config.allowedOrigins = MarketOrigins(market_domain);
}

std::optional<int> ReadLeadingInt(std::string_view text) {
  text = SkipBlanksAndPlus(text);
  int value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Covers text without leading digits and values outside int. Trailing text is no error, as `end`
  // is not looked at: "12abc" gives 12.
  if (ec != std::errc()) return std::nullopt;
  return value;
}

std::optional<double> ReadLeadingDouble(std::string_view text) {
  text = SkipBlanksAndPlus(text);
  double value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars also reads "inf" and "nan"; NaN would slip through a caller's `< 0` test, so both
  // are refused here.
  if (ec != std::errc() || !std::isfinite(value)) return std::nullopt;
  return value;
}

std::vector<std::string> ParseOriginList(std::string_view text, std::vector<std::string>* rejected) {
  std::vector<std::string> out;
  std::string item;
  // Ends the current item. Empty items, as between the comma and the blank in "a, b", are skipped
  // without being reported.
  auto flush = [&] {
    if (item.empty()) return;
    std::string origin = NormaliseOrigin(item);
    if (origin.empty()) {
      if (rejected) rejected->push_back(item);
    } else {
      out.push_back(std::move(origin));
    }
    item.clear();
  };
  for (char c : text) {
    if (c == ',' || std::isspace(static_cast<unsigned char>(c))) {
      flush();
    } else {
      item.push_back(c);
    }
  }
  // The last item has no separator after it.
  flush();
  return out;
}

ConfigLoad ParseAiConfig(std::string_view text) {
  ConfigLoad load;
  // A UTF-8 byte order mark is not JSON and would make the whole parse fail.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  boost::system::error_code ec;
  json::value root = json::parse(text, ec);
  if (ec || !root.is_object()) {
    load.problems.push_back(ec ? "the file is not JSON" : "the file is not a JSON object");
    load.defaults_only = true;
    return load;
  }
  const json::object& obj = root.as_object();
  AiServiceConfig& cfg = load.config;

  // An absent key gives null silently, while a value of another type is reported; callers treat
  // null as "leave the default". The pointer is into `root`, so it is good only within this
  // function.
  auto string_of = [&](std::string_view key) -> const json::string* {
    const json::value* v = obj.if_contains(key);
    if (!v) return nullptr;
    if (!v->is_string()) {
      load.problems.push_back(std::string(key) + ": not a string, default kept");
      return nullptr;
    }
    return &v->get_string();
  };
  auto read_int = [&](std::string_view key, int& field, int minimum) {
    const json::string* s = string_of(key);
    if (!s) return;
    auto v = ReadLeadingInt(*s);
    if (!v || *v < minimum) {
      load.problems.push_back(std::string(key) + ": not a usable number, default kept");
      return;
    }
    // Written only after both checks, so a failed read leaves the default in place.
    field = *v;
  };
  auto read_text = [&](std::string_view key, std::string& field) {
    if (const json::string* s = string_of(key)) field = std::string(*s);
  };

  read_int("nThreads", cfg.nThreads, 1);
  // The minimum admits -1, which is this field's own default.
  read_int("n_gpu_layers", cfg.n_gpu_layers, -1);
  read_int("nCtx", cfg.nCtx, 1);
  // Zero is valid and makes ChatHistory keep nothing.
  read_int("maxContexts", cfg.maxContexts, 0);
  read_int("maxTokens", cfg.maxTokens, 1);
  if (const json::string* s = string_of("temperature")) {
    auto v = ReadLeadingDouble(*s);
    if (!v || *v < 0) {
      load.problems.push_back("temperature: not a usable number, default kept");
    } else {
      cfg.temperature = *v;
    }
  }
  read_int("historyReserveTokens", cfg.historyReserveTokens, 0);
  read_text("tsc", cfg.tsc);
  read_text("qjhs", cfg.qjhs);
  read_text("zdzkkey", cfg.zdzkkey);
  read_text("zdzkkey2", cfg.zdzkkey2);

  // A value of only blanks and commas counts as absent, so the marketplace origins stay.
  if (const json::string* s = string_of("allowedOrigins");
      s && std::string_view(*s).find_first_not_of(" \t\r\n,") != std::string_view::npos) {
    cfg.allowedOriginsSet = true;
    std::vector<std::string> rejected;
    cfg.allowedOrigins = ParseOriginList(*s, &rejected);
    for (const auto& r : rejected) {
      load.problems.push_back("allowedOrigins: \"" + r +
                              "\" is not an origin such as https://www.goofish.com, dropped");
    }
  }
  if (const json::string* s = string_of("replyUrl"); s && !s->empty()) {
    std::string why;
    // With no usable URL replySource stays empty, and ChatService::Chat then answers from the
    // rules.
    cfg.replySource = ParseSourceUrl(*s, &why);
    if (!cfg.replySource) load.problems.push_back("replyUrl: " + why + "; answering from replyRules");
  }
  read_text("replyModel", cfg.replyModel);
  read_text("replyApiKey", cfg.replyApiKey);
  if (const json::string* s = string_of("replyRules")) {
    cfg.replyRules = ParseReplyRules(*s, &load.problems);
  }
  // The match is exact: "ok" or "OK " gives false.
  if (const json::string* s = string_of("zhaofindReply")) cfg.zhaofindOk = (*s == "OK");
  return load;
}

ConfigLoad LoadAiConfigFile(const std::filesystem::path& path) {
  // Binary mode hands the bytes to the parser without newline translation.
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    ConfigLoad load;
    load.problems.push_back("cannot read " + path.string());
    load.defaults_only = true;
    return load;
  }
  std::ostringstream text;
  text << in.rdbuf();
  return ParseAiConfig(text.str());
}

}  // namespace ZorvWeb::aiservice
