// The writer's bytes are Boost.JSON's bytes for the same document.

#include "tool/json_writer.h"

#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <limits>

using namespace ZorvWeb;
namespace json = boost::json;

namespace {

std::string WrittenString(std::string_view s) {
  std::string out;
  JsonWriter(out).String(s);
  return out;
}

}  // namespace

TEST(JsonWriter, EveryByteAtEveryPlaceIsWrittenAsBoostWritesIt) {
  // Each byte value at each place of a text longer than two of the eight-byte steps, so both the
  // steps and the tail see every byte.
  for (int byte = 0; byte < 256; ++byte) {
    for (std::size_t at = 0; at < 19; ++at) {
      std::string s(19, 'a');
      s[at] = static_cast<char>(byte);
      ASSERT_EQ(WrittenString(s), json::serialize(json::string_view(s))) << "byte " << byte << " at " << at;
    }
  }
  for (const std::string_view s : {"", "\"", "\\", "\x7f", "店铺\n\t\"x\"\\y", "</script>", "\x1f\x20"}) {
    EXPECT_EQ(WrittenString(s), json::serialize(json::string_view(s))) << s;
  }
}

TEST(JsonWriter, ADocumentIsBoostsCompactForm) {
  std::string out;
  JsonWriter w(out);
  w.BeginObject();
  w.Member("a", "x\"y");
  w.Member("b", true);
  w.Member("c", false);
  w.IntMember("d", std::numeric_limits<std::int32_t>::min());
  w.IntMember("e", std::numeric_limits<std::int32_t>::max());
  w.Key("empty");
  w.BeginArray();
  w.EndArray();
  w.Key("list");
  w.BeginArray();
  w.BeginObject();
  w.Member("k\"ey", "v");
  w.EndObject();
  w.BeginObject();
  w.EndObject();
  w.String("s");
  w.Bool(true);
  w.EndArray();
  w.Key("o");
  w.BeginObject();
  w.IntMember("z", 0);
  w.EndObject();
  w.EndObject();

  const json::value expected = {
      {"a", "x\"y"},
      {"b", true},
      {"c", false},
      {"d", "-2147483648"},
      {"e", "2147483647"},
      {"empty", json::array()},
      {"list", json::array({json::object({{"k\"ey", "v"}}), json::object(), "s", true})},
      {"o", {{"z", "0"}}}};
  EXPECT_EQ(out, json::serialize(expected));
}
