#include "automation/window_scripts.h"

#include <gtest/gtest.h>

#include <string>

namespace scripts = ZorvWeb::window_scripts;

namespace {

TEST(WindowScriptsTest, TextsGoInAsStringLiteralsThatCannotEndTheScriptEarly) {
  struct Case {
    std::string text;
    std::string literal;
  } cases[] = {
      {"你好", "\"你好\""},
      {"say \"hi\"\n'now'", "\"say \\\"hi\\\"\\n'now'\""},
      {"a\\b</script>", "\"a\\\\b</script>\""},
      {"\x01", "\"\\u0001\""},
      {std::string("bad\xff", 4), "\"bad\xEF\xBF\xBD\""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(scripts::JsStringLiteral(c.text), c.literal) << c.text;
    const std::string greeting = scripts::GreetingScript(c.text);
    EXPECT_TRUE(greeting.ends_with("(" + c.literal + ")")) << greeting;
  }
  EXPECT_TRUE(scripts::ProductSendScript("台灯").ends_with("(\"台灯\")"));
  EXPECT_TRUE(scripts::PaginationScript(11).ends_with("(11)"));
}

TEST(WindowScriptsTest, EachScriptKeepsItsNamesToItself) {
  // Every script is one arrow function: nothing is declared at the top level of the page.
  for (std::string_view text : {scripts::finder_customer_list, scripts::finder_want_click, scripts::finder_greeting,
                                scripts::finder_product_icon, scripts::finder_my_items, scripts::finder_product_send,
                                scripts::finder_pagination, scripts::ship_steps}) {
    std::size_t start = 0;
    while (text.substr(start, 2) == "//") start = text.find('\n', start) + 1;
    EXPECT_EQ(text.substr(start, 2), "((") << text.substr(0, 60);
    EXPECT_EQ(text.find("\nconst "), std::string_view::npos);
    EXPECT_EQ(text.find("\nvar "), std::string_view::npos);
    EXPECT_EQ(text.find("\nfunction "), std::string_view::npos);
  }
}

}  // namespace
