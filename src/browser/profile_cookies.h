#pragma once
// Moving a running profile's cookies between its browser and the profile record: the import
// of DRCK, the export into DCCK of what the shown page would carry, and the export kept to
// the names of DCCKKEY. All on the dispatcher thread; awaits resume there.

#include <cstdint>
#include <string>

#include "model/edge_control_model.h"
#include "platform/browser_environment.h"
#include "platform/result.h"
#include "platform/task.h"

namespace ZorvWeb {
class Tool;
}

namespace ZorvWeb::browser {

// Adds or updates every cookie of `list` (CookieListJson) in the environment's store, in
// order. A list that does not read changes nothing and fails with the reason. A cookie the
// browser refuses ends the import there with its reason; those before it stay. `now` is in
// seconds since 1970 (dates cookies that carry no expiry of their own).
platform::Task<platform::Status> ImportCookieList(platform::BrowserEnvironment& environment, std::string list,
                                                  double now);

// The profile's DRCK imported as above; DRCK itself is left as it is.
platform::Task<platform::Status> ImportProfileCookies(platform::BrowserEnvironment& environment,
                                                      EdgeControlModelPtr profile, double now);

// The cookies a request to `page` would carry, as CookieListJson in the browser's order.
// A page that is not http(s) (none shown yet, about:blank, a string page) carries none: "[]".
platform::Task<platform::Result<std::string>> ExportCookieList(platform::BrowserEnvironment& environment,
                                                               std::string page);

// The export for `page` stored in the profile's DCCK. On a failure DCCK is not changed.
platform::Task<platform::Status> ExportProfileCookies(platform::BrowserEnvironment& environment, std::string page,
                                                      EdgeControlModelPtr profile);

// ExportProfileCookies, then, when the profile is open, DCCK keeps only the cookies named in
// its DCCKKEY ("|"-separated, exact names). When the filter cannot read DCCK it fails and DCCK
// keeps the unfiltered export.
platform::Task<platform::Status> ExportFilteredProfileCookies(platform::BrowserEnvironment& environment,
                                                              std::string page, EdgeControlModelPtr profile);

// DCCK keeps only the cookies named in DCCKKEY, in their order. Fails, leaving DCCK as it
// is, when DCCK is not an array of objects with a string "name".
platform::Status KeepNamedCookies(EdgeControlModel& profile);

// Tool::GetEdgeCK2 of the profile at `index` (the browser control cannot be reached from the
// program state's own layer): without a live control nothing changes; otherwise its
// ExportCookiesAsync, then, when the profile is open, KeepNamedCookies.
platform::Task<platform::Status> GetEdgeCK2(Tool& tool, std::int32_t index);

}  // namespace ZorvWeb::browser
