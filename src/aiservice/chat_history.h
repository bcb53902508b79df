#pragma once
// Short per-conversation memory for the reply source: the last exchanges of each
// (shop, item) pair, kept within a token budget, for a bounded number of conversations.

#include <cstddef>
#include <deque>
#include <list>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace ZorvWeb::aiservice {

struct ChatTurn {
  std::string question;
  std::string answer;
};

// A rough token count without a tokenizer: one per non-ASCII character (CJK text is about one
// token a character), one per four ASCII bytes, plus a few for the message framing.
int EstimateTokens(std::string_view utf8);
int EstimateTokens(const ChatTurn& turn);

class ChatHistory {
 public:
  // max_conversations 0 keeps nothing; reserve_tokens bounds each conversation's kept turns.
  ChatHistory(int max_conversations, int reserve_tokens);

  // The kept turns of a conversation, oldest first.
  std::vector<ChatTurn> Recent(const std::string& key) const;
  // Appends a turn, drops the conversation's oldest turns beyond the budget and, when there are
  // too many conversations, the one least recently added to.
  void Add(const std::string& key, ChatTurn turn);

  size_t ConversationCount() const { return index_.size(); }

  static std::string Key(std::string_view shop_id, std::string_view pid);

 private:
  struct Conversation {
    std::string key;
    std::deque<ChatTurn> turns;
    int tokens = 0;
  };
  size_t max_conversations_;
  int reserve_tokens_;
  std::list<Conversation> by_age_;  // front: most recently added to
  std::unordered_map<std::string, std::list<Conversation>::iterator> index_;
};

}  // namespace ZorvWeb::aiservice
