/*
 * Turns the configured rule text into an ordered list of keyword rules, then answers a question
 * from the first rule that matches. Parsing drops incomplete lines, so matching can rely on each
 * parsed rule having a keyword and a reply.
 */
#include "aiservice/reply_rules.h"

namespace ZorvWeb::aiservice {
namespace {

std::string_view Trim(std::string_view s) {
  const char* blanks = " \t\r\n";
  auto b = s.find_first_not_of(blanks);
  if (b == std::string_view::npos) return {};
  auto e = s.find_last_not_of(blanks);
  return s.substr(b, e - b + 1);
}

}  // namespace

std::vector<ReplyRule> ParseReplyRules(std::string_view text, std::vector<std::string>* rejected) {
  std::vector<ReplyRule> rules;
  int line_no = 0;
  while (!text.empty()) {
    auto nl = text.find('\n');
    std::string_view line = Trim(text.substr(0, nl));
    // Without a further newline the rest becomes empty, which ends the loop after this line.
    text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
    ++line_no;
    if (line.empty() || line.front() == '#') continue;
    auto arrow = line.find("=>");
    ReplyRule rule;
    if (arrow != std::string_view::npos) {
      std::string_view keys = line.substr(0, arrow);
      while (true) {
        auto bar = keys.find('|');
        auto key = Trim(keys.substr(0, bar));
        // Empty keywords are dropped because an empty string is found in every question:
        // "hi||hey=>Hello" yields just "hi" and "hey".
        if (!key.empty()) rule.keywords.emplace_back(key);
        if (bar == std::string_view::npos) break;
        keys = keys.substr(bar + 1);
      }
      rule.reply = std::string(Trim(line.substr(arrow + 2)));
    }
    if (rule.keywords.empty() || rule.reply.empty()) {
      if (rejected)
        rejected->push_back("replyRules: line " + std::to_string(line_no) + " is not keyword=>reply");
      continue;
    }
    rules.push_back(std::move(rule));
  }
  return rules;
}

std::string MatchReplyRule(const std::vector<ReplyRule>& rules, std::string_view question) {
  for (const auto& rule : rules) {
    for (const auto& key : rule.keywords) {
      // A byte-wise, case-sensitive substring test; on overlapping keywords the earlier rule wins.
      if (question.find(key) != std::string_view::npos) return rule.reply;
    }
  }
  return {};
}

}  // namespace ZorvWeb::aiservice
