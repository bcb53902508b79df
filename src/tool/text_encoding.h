#pragma once
// Text inside the program is UTF-8. These are the edges where UTF-16 matters: conversions,
// comparisons by UTF-16 code units, and decoding a text file by its byte-order mark. Text
// that comes in from outside (HTTP bodies, files) passes MakeValidUtf8 at the point where it
// enters, so the model and every file the program writes hold valid UTF-8 only.

#include <string>
#include <string_view>

namespace ZorvWeb {

// UTF-16 to UTF-8; a lone surrogate becomes U+FFFD.
std::string Utf16ToUtf8(std::u16string_view text);
// UTF-8 to UTF-16; an invalid sequence becomes U+FFFD.
std::u16string Utf8ToUtf16(std::string_view text);
// Number of UTF-16 code units of a UTF-8 text.
std::size_t Utf16Length(std::string_view text);

// Orders UTF-8 texts as their UTF-16 forms compare, code unit by code unit.
int CompareUtf16(std::string_view a, std::string_view b);
struct Utf16Less {
  bool operator()(const std::string& a, const std::string& b) const { return CompareUtf16(a, b) < 0; }
};

// Whether the bytes are well-formed UTF-8 (no overlong forms, surrogates or values past
// U+10FFFF).
bool IsValidUtf8(std::string_view text);
// The bytes with every invalid sequence replaced by U+FFFD, one per byte that cannot start a
// valid sequence, exactly as the conversion to UTF-16 replaces them; valid text comes back
// unchanged.
std::string MakeValidUtf8(std::string text);

// A text file's bytes to UTF-8: a UTF-8, UTF-16 LE or UTF-16 BE byte-order mark says how to
// read it and is dropped; without one the bytes are taken as UTF-8, invalid sequences replaced.
std::string DecodeTextFile(std::string_view bytes);

inline constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

}  // namespace ZorvWeb
