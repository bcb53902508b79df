#pragma once
// Writes compact JSON straight into a text, byte for byte as Boost.JSON's serializer writes the
// same document (members in the order written, no blanks, its string escapes), without building
// the document first: the data file of thousands of profiles is written several times a minute.

#include <cstdint>
#include <string>
#include <string_view>

namespace ZorvWeb {

class JsonWriter {
 public:
  explicit JsonWriter(std::string& out) : out_(out) {}

  void BeginObject() { Open('{'); }
  void EndObject() { Close('}'); }
  void BeginArray() { Open('['); }
  void EndArray() { Close(']'); }

  // A member name; the value written next belongs to it.
  void Key(std::string_view name);

  void String(std::string_view value);
  void Bool(bool value);
  // An integer as a decimal text, the way the data file stores integers.
  void IntText(std::int32_t value);

  // A member in one call. Any text that reads as a string_view (std::string, the model's compact
  // texts) takes the first.
  void Member(std::string_view name, std::string_view value) {
    Key(name);
    String(value);
  }
  void Member(std::string_view name, const char* value) { Member(name, std::string_view(value)); }
  void Member(std::string_view name, bool value) {
    Key(name);
    Bool(value);
  }
  void IntMember(std::string_view name, std::int32_t value) {
    Key(name);
    IntText(value);
  }

 private:
  void Separate() {
    if (need_comma_) out_ += ',';
    need_comma_ = true;
  }
  void Open(char c) {
    Separate();
    out_ += c;
    need_comma_ = false;
  }
  void Close(char c) {
    out_ += c;
    need_comma_ = true;
  }
  void Quoted(std::string_view text);

  std::string& out_;
  bool need_comma_ = false;  // a value was written at this level: the next one needs a comma
};

}  // namespace ZorvWeb
