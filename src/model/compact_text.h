#pragma once
// A text member of the model in 8 bytes. Most of a profile's texts are empty or a few
// characters, where a std::string takes 32 bytes: here an empty text or one of up to six bytes
// sits inside the member itself, and a longer one in one block of its exact size.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

namespace ZorvWeb {

class CompactText {
 public:
  CompactText() noexcept { SetInline({}); }
  CompactText(std::string_view text) { Assign(text); }  // NOLINT(google-explicit-constructor)
  CompactText(const std::string& text) : CompactText(std::string_view(text)) {}  // NOLINT
  CompactText(const char* text) : CompactText(std::string_view(text)) {}         // NOLINT
  CompactText(const CompactText& other) { Assign(other.view()); }
  CompactText(CompactText&& other) noexcept {
    std::memcpy(bytes_, other.bytes_, sizeof bytes_);
    other.SetInline({});
  }
  CompactText& operator=(const CompactText& other) {
    if (this != &other) {
      CompactText copy(other);
      swap(copy);
    }
    return *this;
  }
  CompactText& operator=(CompactText&& other) noexcept {
    if (this != &other) {
      Release();
      std::memcpy(bytes_, other.bytes_, sizeof bytes_);
      other.SetInline({});
    }
    return *this;
  }
  ~CompactText() { Release(); }

  void swap(CompactText& other) noexcept {
    unsigned char held[sizeof bytes_];
    std::memcpy(held, bytes_, sizeof bytes_);
    std::memcpy(bytes_, other.bytes_, sizeof bytes_);
    std::memcpy(other.bytes_, held, sizeof bytes_);
  }

  // Read like a std::string; c_str() is always terminated.
  std::string_view view() const noexcept { return {data(), size()}; }
  std::string str() const { return std::string(view()); }
  const char* data() const noexcept {
    return IsInline() ? reinterpret_cast<const char*>(bytes_ + 1) : Block() + sizeof(std::uint32_t);
  }
  const char* c_str() const noexcept { return data(); }
  std::size_t size() const noexcept {
    if (IsInline()) return bytes_[0] >> 1;
    std::uint32_t n;
    std::memcpy(&n, Block(), sizeof n);
    return n;
  }
  std::size_t length() const noexcept { return size(); }
  bool empty() const noexcept { return size() == 0; }
  const char* begin() const noexcept { return data(); }
  const char* end() const noexcept { return data() + size(); }
  char operator[](std::size_t i) const noexcept { return data()[i]; }
  char front() const noexcept { return data()[0]; }
  char back() const noexcept { return data()[size() - 1]; }
  std::size_t find(std::string_view what, std::size_t from = 0) const noexcept {
    return view().find(what, from);
  }
  std::size_t find(char what, std::size_t from = 0) const noexcept { return view().find(what, from); }
  std::size_t rfind(std::string_view what, std::size_t from = std::string_view::npos) const noexcept {
    return view().rfind(what, from);
  }
  bool starts_with(std::string_view prefix) const noexcept { return view().starts_with(prefix); }
  bool ends_with(std::string_view suffix) const noexcept { return view().ends_with(suffix); }
  std::string substr(std::size_t from, std::size_t count = std::string::npos) const {
    return std::string(view().substr(from, count));
  }
  int compare(std::string_view other) const noexcept { return view().compare(other); }

  operator std::string_view() const noexcept { return view(); }  // NOLINT(google-explicit-constructor)
  operator std::string() const { return str(); }                 // NOLINT(google-explicit-constructor)

  friend bool operator==(const CompactText& a, const CompactText& b) noexcept { return a.view() == b.view(); }
  friend bool operator==(const CompactText& a, std::string_view b) noexcept { return a.view() == b; }
  friend bool operator==(const CompactText& a, const std::string& b) noexcept { return a.view() == b; }
  friend bool operator==(const CompactText& a, const char* b) noexcept { return a.view() == b; }
  friend std::string operator+(const CompactText& a, std::string_view b) { return a.str().append(b); }
  friend std::string operator+(std::string a, const CompactText& b) { return a.append(b.view()); }
  friend std::string operator+(const char* a, const CompactText& b) {
    return std::string(a).append(b.view());
  }
  friend std::string operator+(const CompactText& a, const char* b) { return a.str().append(b); }
  friend std::string operator+(const CompactText& a, const std::string& b) { return a.str().append(b); }
  friend std::string operator+(const CompactText& a, char b) { return a.str() + b; }
  friend std::ostream& operator<<(std::ostream& out, const CompactText& text) { return out << text.view(); }

  static constexpr std::size_t kInlineMax = 6;

 private:
  // Inline: byte 0 holds size << 1 | 1, the bytes follow, then a terminator. Otherwise the eight
  // bytes hold a block pointer (blocks are aligned, so its low bit is 0): a 32-bit size, the bytes,
  // a terminator.
  bool IsInline() const noexcept { return (bytes_[0] & 1) != 0; }
  const char* Block() const noexcept {
    const char* block;
    std::memcpy(&block, bytes_, sizeof block);
    return block;
  }
  void SetInline(std::string_view text) noexcept {
    std::memset(bytes_, 0, sizeof bytes_);
    bytes_[0] = static_cast<unsigned char>(text.size() << 1 | 1);
    if (!text.empty()) std::memcpy(bytes_ + 1, text.data(), text.size());
  }
  void Assign(std::string_view text) {
    if (text.size() <= kInlineMax) {
      SetInline(text);
      return;
    }
    if (text.size() > UINT32_MAX) throw std::length_error("text too long");
    const auto n = static_cast<std::uint32_t>(text.size());
    char* block = new char[sizeof n + text.size() + 1];
    std::memcpy(block, &n, sizeof n);
    std::memcpy(block + sizeof n, text.data(), text.size());
    block[sizeof n + text.size()] = '\0';
    std::memcpy(bytes_, &block, sizeof block);
  }
  void Release() noexcept {
    if (!IsInline()) delete[] Block();
  }

  alignas(8) unsigned char bytes_[8];
};

static_assert(sizeof(CompactText) == 8);

}  // namespace ZorvWeb
