/*
 * Checks how reply rules are parsed and matched, and how chat history is trimmed. The rules come
 * from one text and are tried in order against sample questions. The history tests use small caps
 * and budgets, so a few added turns already push older ones out.
 */
#include <gtest/gtest.h>

#include "aiservice/chat_history.h"
#include "aiservice/reply_rules.h"

using namespace ZorvWeb::aiservice;

TEST(ReplyRules, FirstRuleWithAContainedKeywordAnswers) {
  std::vector<std::string> rejected;
  auto rules = ParseReplyRules(
      "# comment\n"
      "包邮|邮费 => 亲，包邮的哦\r\n"
      "\n"
      "no arrow here\n"
      "=>reply without keyword\n"
      "|| =>x\n"
      "价格=>\n"
      "在吗|价格=>在的，a=>b 也可以\n"
      "邮=>不会先到这里\n",
      &rejected);
  // The 包邮, 在吗 and 邮 lines become rules, while the comment and the blank line are skipped
  // silently. The four rejected lines lack an arrow, a keyword (twice) or a reply.
  ASSERT_EQ(rules.size(), 3u);
  EXPECT_EQ(rejected.size(), 4u);
  for (const auto& r : rejected) EXPECT_EQ(r.find("no arrow"), std::string::npos);  // no content logged

  struct Case {
    const char* question;
    const char* reply;
  };
  // 邮费多少 also contains 邮, yet the earlier rule wins. The reply holding a=>b shows that a line
  // splits at its first arrow.
  for (const Case& c : std::vector<Case>{{"请问包邮吗", "亲，包邮的哦"},
                                         {"邮费多少", "亲，包邮的哦"},
                                         {"在吗", "在的，a=>b 也可以"},
                                         {"价格能便宜吗", "在的，a=>b 也可以"},
                                         {"邮", "不会先到这里"},
                                         {"你好", ""},
                                         {"", ""}}) {
    EXPECT_EQ(MatchReplyRule(rules, c.question), c.reply) << c.question;
  }
  EXPECT_EQ(MatchReplyRule({}, "包邮"), "");
}

TEST(ChatHistory, KeepsTheNewestTurnsWithinTheBudget) {
  const ChatTurn turn{"aaaaaaaa", "bbbbbbbb"};  // 2 + 2 + framing
  const int per_turn = EstimateTokens(turn);
  ChatHistory h(10, per_turn * 2);
  const auto key = ChatHistory::Key("1", "42");
  h.Add(key, {"q1", "a1"});
  h.Add(key, {"q2", "a2"});
  // Three short turns cost 6 tokens plus three framings, against a budget of 8 plus two, so q1 is
  // dropped as long as framing exceeds 2 tokens.
  h.Add(key, {"q3", "a3"});
  auto recent = h.Recent(key);
  ASSERT_EQ(recent.size(), 2u);
  EXPECT_EQ(recent[0].question, "q2");
  EXPECT_EQ(recent[1].question, "q3");
  EXPECT_TRUE(h.Recent(ChatHistory::Key("1", "43")).empty());
  // Plain joining would turn both 1 + 42 and 14 + 2 into 142.
  EXPECT_TRUE(h.Recent(ChatHistory::Key("14", "2")).empty());  // keys do not run together

  // A turn larger than the whole budget is not kept at all.
  h.Add(key, {std::string(per_turn * 4 * 4, 'x'), "a"});
  // The question alone is per_turn * 4 tokens, twice the budget, and q2 and q3 are gone as well.
  EXPECT_TRUE(h.Recent(key).empty());
}

TEST(ChatHistory, DropsTheConversationLeastRecentlyAddedTo) {
  ChatHistory h(2, 1000);
  h.Add("a", {"q", "a"});
  h.Add("b", {"q", "a"});
  h.Add("a", {"q2", "a2"});  // a is now newer than b
  h.Add("c", {"q", "a"});
  EXPECT_EQ(h.ConversationCount(), 2u);
  EXPECT_EQ(h.Recent("a").size(), 2u);
  EXPECT_TRUE(h.Recent("b").empty());
  EXPECT_EQ(h.Recent("c").size(), 1u);

  ChatHistory none(0, 1000);
  none.Add("a", {"q", "a"});
  EXPECT_TRUE(none.Recent("a").empty());
  EXPECT_EQ(none.ConversationCount(), 0u);
}

TEST(ChatHistory, TokenEstimateCountsCharactersNotBytes) {
  EXPECT_EQ(EstimateTokens(""), 0);
  EXPECT_EQ(EstimateTokens("abcd"), 1);
  EXPECT_EQ(EstimateTokens("abcde"), 2);
  EXPECT_EQ(EstimateTokens("包邮吗"), 3);  // nine bytes, three characters
}
