#include "tool/json_writer.h"

#include <boost/json/serialize.hpp>
#include <charconv>
#include <cstring>

namespace ZorvWeb {
namespace {

constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
constexpr std::uint64_t kHighs = 0x8080808080808080ULL;

// Whether any of the eight bytes is below `n` (n <= 128), or equal to `c`.
constexpr bool AnyBelow(std::uint64_t x, std::uint64_t n) { return ((x - kOnes * n) & ~x & kHighs) != 0; }
constexpr bool AnyEqual(std::uint64_t x, std::uint64_t c) { return AnyBelow(x ^ (kOnes * c), 1); }

bool NeedsEscape(unsigned char c) { return c < 0x20 || c == '"' || c == '\\'; }

// The characters Boost.JSON writes escaped: the quote, the backslash and the control characters.
// Eight bytes at a time, since every string of every save passes here.
bool NeedsEscape(std::string_view text) {
  std::size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    std::uint64_t x;
    std::memcpy(&x, text.data() + i, 8);
    if (AnyBelow(x, 0x20) || AnyEqual(x, '"') || AnyEqual(x, '\\')) return true;
  }
  for (; i < text.size(); ++i) {
    if (NeedsEscape(static_cast<unsigned char>(text[i]))) return true;
  }
  return false;
}

}  // namespace

void JsonWriter::Key(std::string_view name) {
  Separate();
  Quoted(name);
  out_ += ':';
  need_comma_ = false;
}

void JsonWriter::String(std::string_view value) {
  Separate();
  Quoted(value);
}

void JsonWriter::Bool(bool value) {
  Separate();
  out_ += value ? "true" : "false";
}

void JsonWriter::IntText(std::int32_t value) {
  Separate();
  char digits[16];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  out_ += '"';
  out_.append(digits, end);
  out_ += '"';
}

void JsonWriter::Quoted(std::string_view text) {
  if (!NeedsEscape(text)) {
    out_ += '"';
    out_ += text;
    out_ += '"';
    return;
  }
  // Rare: let Boost write its own escapes.
  out_ += boost::json::serialize(boost::json::string_view(text.data(), text.size()));
}

}  // namespace ZorvWeb
