#pragma once
// Reading one member of a JSON object that a browser or a page wrote: a missing member or one
// of another type reads as empty, 0 or false, never as an error.

#include <boost/json/object.hpp>
#include <string>
#include <string_view>

namespace ZorvWeb::platform {

inline std::string JsonText(const boost::json::object& o, std::string_view key) {
  const auto* v = o.if_contains(key);
  return v && v->is_string() ? std::string(v->as_string()) : std::string();
}

inline double JsonNumber(const boost::json::object& o, std::string_view key) {
  const auto* v = o.if_contains(key);
  return v && v->is_number() ? v->to_number<double>() : 0.0;
}

inline bool JsonFlag(const boost::json::object& o, std::string_view key) {
  const auto* v = o.if_contains(key);
  return v && v->is_bool() && v->as_bool();
}

}  // namespace ZorvWeb::platform
