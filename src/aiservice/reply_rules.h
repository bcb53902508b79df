#pragma once
// Keyword rules: the replies the service gives when no reply source is configured.

#include <string>
#include <string_view>
#include <vector>

namespace ZorvWeb::aiservice {

struct ReplyRule {
  std::vector<std::string> keywords;  // any one of them found in the question selects the rule
  std::string reply;
};

// One rule per line: "keyword|keyword=>reply". Blank lines and lines starting with '#' are
// skipped; a line without "=>", without a keyword or without a reply is reported in `rejected`
// (by line number, never by content).
std::vector<ReplyRule> ParseReplyRules(std::string_view text, std::vector<std::string>* rejected);

// The reply of the first rule with a keyword contained in `question`, or empty for none.
std::string MatchReplyRule(const std::vector<ReplyRule>& rules, std::string_view question);

}  // namespace ZorvWeb::aiservice
