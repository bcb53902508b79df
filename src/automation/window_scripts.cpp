#include "automation/window_scripts.h"

#include <boost/json.hpp>

#include "automation/utf8_text.h"

namespace ZorvWeb::window_scripts {
namespace {

// A script file that is a function expression, called with one argument given as page code.
std::string Call(std::string_view function, std::string_view argument) {
  std::string out(function);
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ' || out.back() == ';')) out.pop_back();
  out += "(";
  out += argument;
  out += ")";
  return out;
}

}  // namespace

std::string JsStringLiteral(std::string_view text) {
  return boost::json::serialize(boost::json::string(ToValidUtf8(text)));
}

std::string CustomerListScript() { return std::string(finder_customer_list); }
std::string WantClickScript() { return std::string(finder_want_click); }
std::string GreetingScript(std::string_view greeting) { return Call(finder_greeting, JsStringLiteral(greeting)); }
std::string ProductIconScript() { return std::string(finder_product_icon); }
std::string MyItemsScript() { return std::string(finder_my_items); }
std::string ProductSendScript(std::string_view title) { return Call(finder_product_send, JsStringLiteral(title)); }
std::string PaginationScript(int page) { return Call(finder_pagination, std::to_string(page)); }
std::string ShipActionScript(std::string_view action) { return Call(ship_steps, JsStringLiteral(action)); }

}  // namespace ZorvWeb::window_scripts
