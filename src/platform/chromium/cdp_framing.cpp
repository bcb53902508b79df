/*
 * Cuts the byte stream of the pipe into messages at NUL bytes, and picks a few top-level fields
 * out of message text without parsing it. The splitter keeps an unfinished tail between calls of
 * Feed, while the scan keeps no state and returns what it had found when it stopped.
 */
#include "platform/chromium/cdp_framing.h"

#include <charconv>

namespace ZorvWeb::platform::chromium {

// Feeding "ab" and then "c", NUL, "d" returns nothing the first time and "abc" the second, with
// "d" kept for later.
std::vector<std::string> CdpFrameSplitter::Feed(std::string_view bytes) {
  std::vector<std::string> out;
  while (!bytes.empty()) {
    auto nul = bytes.find('\0');
    if (nul == std::string_view::npos) {
      partial_.append(bytes);
      break;
    }
    partial_.append(bytes.substr(0, nul));
    out.push_back(std::move(partial_));
    partial_.clear();
    bytes.remove_prefix(nul + 1);
  }
  return out;
}

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The end of the string that starts at text[pos] (a quote), past its closing quote; npos
// when it does not end.
std::size_t StringEnd(std::string_view text, std::size_t pos) {
  for (std::size_t i = pos + 1; i < text.size(); ++i) {
    if (text[i] == '\\') {
      // Skips the escaped character, so an escaped quote does not end the string.
      ++i;
    } else if (text[i] == '"') {
      return i + 1;
    }
  }
  return std::string_view::npos;
}

}  // namespace

CdpEnvelope ScanEnvelope(std::string_view text) {
  CdpEnvelope out;
  std::size_t i = 0;
  while (i < text.size() && IsBlank(text[i])) ++i;
  if (i >= text.size() || text[i] != '{') return out;
  ++i;
  int depth = 1;  // nesting of objects and arrays; members of the message are at depth 1
  // Tells a key from a string value at depth 1: set again by each comma there, cleared once a key
  // is read.
  bool expect_key = true;
  while (i < text.size() && depth > 0) {
    char c = text[i];
    if (c == '"') {
      std::size_t end = StringEnd(text, i);
      if (end == std::string_view::npos) break;
      if (depth == 1 && expect_key) {
        // `end` lies past the closing quote, so 2 is taken off for both quotes: in {"id", i is 1
        // and end is 5, which leaves 2 characters.
        std::string_view key = text.substr(i + 1, end - i - 2);
        std::size_t v = end;
        while (v < text.size() && IsBlank(text[v])) ++v;
        if (v >= text.size() || text[v] != ':') break;
        ++v;
        while (v < text.size() && IsBlank(text[v])) ++v;
        expect_key = false;
        if (key == "id") {
          std::int64_t id = 0;
          auto [ptr, ec] = std::from_chars(text.data() + v, text.data() + text.size(), id);
          if (ec == std::errc()) out.id = id;
        } else if (key == "sessionId" && v < text.size() && text[v] == '"') {
          std::size_t value_end = StringEnd(text, v);
          if (value_end != std::string_view::npos)
            out.session = std::string(text.substr(v + 1, value_end - v - 2));
        } else if (key == "method") {
          out.has_method = true;
        }
        // Continues at the value, not past it, so the main loop counts its brackets or skips its
        // string.
        i = v;
        continue;
      }
      i = end;
      continue;
    }
    if (c == '{' || c == '[') {
      ++depth;
    } else if (c == '}' || c == ']') {
      --depth;
    } else if (c == ',' && depth == 1) {
      expect_key = true;
    }
    ++i;
  }
  return out;
}

}  // namespace ZorvWeb::platform::chromium
