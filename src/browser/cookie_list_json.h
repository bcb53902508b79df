#pragma once
// CookieListJson: the text a profile's cookies travel in (its DRCK to import, its DCCK
// exported, the cookie window, saved cookie sets). A JSON array of objects with "name",
// "value", "domain", "path" (strings) and "httpOnly", "secure" (booleans), always written
// first and in that order. After them the writer adds what a round trip would otherwise lose,
// under the names browser cookie extensions use, so lists pasted from them keep it too:
// "hostOnly", "session", "expirationDate" (seconds since 1970, absent for a session cookie),
// "sameSite" ("no_restriction", "lax", "strict", "unspecified") and, for a partitioned
// cookie, "partitionKey" {"topLevelSite", "hasCrossSiteAncestor"}. Readers look members up
// by name and ignore unknown ones.

#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "platform/cookie.h"
#include "platform/result.h"

namespace ZorvWeb::browser {

// What an imported cookie without its own expiry lives: one day from the import.
inline constexpr double kImportedCookieLifetime = 86400;

// Compact text (no white space), elements in the given order; "[]" for none.
std::string WriteCookieList(const std::vector<platform::Cookie>& cookies);

// The whole list, or why it is not a valid list (nothing of it is taken then). `now` is the
// current time in seconds since 1970; it dates cookies that carry neither "session" nor
// "expirationDate". An empty "path" reads as "/".
platform::Result<std::vector<platform::Cookie>> ReadCookieList(std::string_view text, double now);

// The elements of `text` whose "name" is one of `names` (exact bytes), unchanged and in their
// order, as compact text. Fails when `text` is not an array of objects with a string "name".
platform::Result<std::string> FilterCookieList(std::string_view text, const std::unordered_set<std::string>& names);

// Every field the list carries, compared exactly.
bool SameCookie(const platform::Cookie& a, const platform::Cookie& b);

}  // namespace ZorvWeb::browser
