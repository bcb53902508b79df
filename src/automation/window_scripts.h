#pragma once
// The page scripts of the customer finder and the shipping window (from scripts/), ready to
// run: texts go in as JSON string literals, so quotes and line breaks reach the page as typed.

#include <string>
#include <string_view>

namespace ZorvWeb::window_scripts {

// The embedded files as they are.
extern const std::string_view finder_customer_list;
extern const std::string_view finder_want_click;
extern const std::string_view finder_greeting;
extern const std::string_view finder_product_icon;
extern const std::string_view finder_my_items;
extern const std::string_view finder_product_send;
extern const std::string_view finder_pagination;
extern const std::string_view ship_steps;

std::string CustomerListScript();
std::string WantClickScript();
std::string GreetingScript(std::string_view greeting);
std::string ProductIconScript();
std::string MyItemsScript();
std::string ProductSendScript(std::string_view title);
std::string PaginationScript(int page);
// One action of the shipping table: "trade", "orders", "awaiting", "can_ship", "ship",
// "confirm" or "pending".
std::string ShipActionScript(std::string_view action);

// `text` as a JavaScript string literal (JSON encoding; invalid UTF-8 replaced).
std::string JsStringLiteral(std::string_view text);

}  // namespace ZorvWeb::window_scripts
