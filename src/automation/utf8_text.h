#pragma once
// UTF-8 repair for text that is handed on to a page.

#include <string>
#include <string_view>

namespace ZorvWeb {

// `text` with every byte sequence that is not well-formed UTF-8 (stray bytes, overlong forms,
// surrogates, values past U+10FFFF) replaced by U+FFFD, one per maximal bad part, as a round
// trip through UTF-16 would do. Valid text comes back unchanged.
std::string ToValidUtf8(std::string_view text);

}  // namespace ZorvWeb
