#pragma once
// The reply source: an OpenAI-compatible chat-completions endpoint on this machine.

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "aiservice/ai_config.h"
#include "aiservice/chat_history.h"

namespace ZorvWeb::aiservice {

// The request body: the instructions (`tsc`, then `qjhs`) as the system message, the kept
// history, the buyer's question, `maxTokens` and `temperature`.
std::string BuildCompletionBody(const AiServiceConfig& cfg, const std::vector<ChatTurn>& history,
                                std::string_view question);

struct SourceReply {
  bool ok = false;
  std::string text;   // the reply, trimmed; may be empty (no reply)
  std::string error;  // why it failed; never holds chat text or the key
};

// Reads choices[0].message.content of a chat-completions response.
SourceReply ParseCompletionBody(std::string_view body);

// Runs on the calling coroutine's executor. Completes within `timeout`; never throws.
boost::asio::awaitable<SourceReply> AskReplySource(const SourceEndpoint& ep, const std::string& api_key,
                                                   std::string body, std::chrono::seconds timeout);

}  // namespace ZorvWeb::aiservice
