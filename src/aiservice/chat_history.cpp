/*
 * Keeps recent exchanges per conversation in a list ordered by last addition, with a map from key
 * to list node for lookup. Add does all the trimming, by estimated tokens and by conversation
 * count; Recent only copies and does not refresh a conversation's place.
 */
#include "aiservice/chat_history.h"

#include <algorithm>

namespace ZorvWeb::aiservice {

int EstimateTokens(std::string_view utf8) {
  int ascii = 0, other = 0;
  for (unsigned char c : utf8) {
    if (c < 0x80) {
      ++ascii;
    } else if ((c & 0xC0) != 0x80) {
      ++other;  // a lead byte starts one character
    }
  }
  // Rounds ASCII up: two CJK characters and five letters give 2 + 2 = 4.
  return other + (ascii + 3) / 4;
}

int EstimateTokens(const ChatTurn& turn) {
  constexpr int kFraming = 8;  // role markers of the two messages
  return EstimateTokens(turn.question) + EstimateTokens(turn.answer) + kFraming;
}

ChatHistory::ChatHistory(int max_conversations, int reserve_tokens)
    : max_conversations_(static_cast<size_t>(std::max(0, max_conversations))),
      reserve_tokens_(std::max(0, reserve_tokens)) {}

std::string ChatHistory::Key(std::string_view shop_id, std::string_view pid) {
  std::string key(shop_id);
  // The separator keeps ("1", "23") apart from ("12", "3").
  key.push_back('\x1f');
  key.append(pid);
  return key;
}

std::vector<ChatTurn> ChatHistory::Recent(const std::string& key) const {
  auto it = index_.find(key);
  if (it == index_.end()) return {};
  return {it->second->turns.begin(), it->second->turns.end()};
}

void ChatHistory::Add(const std::string& key, ChatTurn turn) {
  if (max_conversations_ == 0) return;
  auto it = index_.find(key);
  if (it == index_.end()) {
    by_age_.push_front(Conversation{key, {}, 0});
    it = index_.emplace(key, by_age_.begin()).first;
  } else {
    // Splicing moves the node without invalidating the iterator held in index_.
    by_age_.splice(by_age_.begin(), by_age_, it->second);
  }
  Conversation& c = *it->second;
  c.tokens += EstimateTokens(turn);
  c.turns.push_back(std::move(turn));
  // A turn larger than the whole budget is itself dropped.
  while (!c.turns.empty() && c.tokens > reserve_tokens_) {
    c.tokens -= EstimateTokens(c.turns.front());
    c.turns.pop_front();
  }
  while (by_age_.size() > max_conversations_) {
    // Erase first, since the key lives in the node being popped.
    index_.erase(by_age_.back().key);
    by_age_.pop_back();
  }
}

}  // namespace ZorvWeb::aiservice
