#pragma once
// The browser's own version, asked before its first launch: a browser without a display
// names itself "HeadlessChrome" in its user agent, and shared and service workers take the
// launch's user agent whatever a page overrides, so the launch must name a desktop one.

#include <boost/json/object.hpp>
#include <string>
#include <string_view>


namespace ZorvWeb::platform::chromium {

// "156.0.8078.149" from "Chromium 156.0.8078.149 built on Debian ..." or
// "Google Chrome 156.0.8078.149"; empty when no version is in the text.
std::string ParseBrowserVersion(std::string_view version_output);

// The desktop user agent Chromium `version` gives on this machine's kind of Linux, with the
// version reduced the way Chromium reduces it ("Chrome/156.0.0.0"); empty for an empty version.
std::string DesktopUserAgent(std::string_view version, std::string_view machine = "x86_64");

// The Emulation.setUserAgentOverride parameters that give every target `user_agent` with the
// client hints Chromium `version` reports by itself on desktop Linux (brands with its
// version-seeded GREASE brand, the full versions, the platform); for `user_agent` empty, the
// DesktopUserAgent of the version.
boost::json::object DesktopUserAgentOverride(std::string_view version, std::string user_agent = {});

// Runs `executable --version` once per executable for the whole program (about a tenth of a
// second, at the first launch) and keeps the answer; empty when it cannot be run or says no
// version within a few seconds.
std::string BrowserVersionOf(const std::string& executable);

}  // namespace ZorvWeb::platform::chromium
