#pragma once
// The page scripts compiled into the program (from scripts/).

#include <string_view>

namespace ZorvWeb::page_scripts {
extern const std::string_view fingerprint;
extern const std::string_view page_monitor;
extern const std::string_view ws_hook;
extern const std::string_view market_api;
extern const std::string_view page_helper;
// Registered by the browser start itself for the chat back-office site; no start-up slot.
extern const std::string_view xhr_hook;
// The script runner's default script: the page's link addresses as an array.
extern const std::string_view link_lister;
}  // namespace ZorvWeb::page_scripts
