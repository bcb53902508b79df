#pragma once
// IEdgeControl: what the rest of the program may ask of one profile's browser control. The
// control itself lives in the browser layer; the program state keeps only weak references to
// this interface (Tool::EdgeControls), so it never depends on that layer.

#include <cstdint>
#include <string>

#include "model/dlist_hstring.h"
#include "model/dwiew_mode.h"
#include "model/observable_vector.h"
#include "platform/task.h"

namespace ZorvWeb {

class IEdgeControl {
 public:
  virtual ~IEdgeControl() = default;

  // The profile's position in DWiewMode::Items. Setting it registers the control and starts
  // its browser, unless a live control already holds that index.
  virtual std::int32_t Index() const = 0;
  virtual void Index(std::int32_t value) = 0;
  // Close, wait until the old browser has exited, start again.
  virtual void RestartBrowser() = 0;
  // Starts the browser without waiting; does nothing while a start or an open browser is there.
  virtual void InitWebView() = 0;
  virtual void CloseBrowser() = 0;
  // Starts ExportCookiesAsync and drops it.
  virtual void ExportCookies() = 0;
  // Completes with the profile's DCCK holding the cookies of the page now shown.
  virtual platform::Task<void> ExportCookiesAsync() = 0;
  // Loads the profile's DRCK cookie list into the browser.
  virtual void DrCk() = 0;
  // The daily task's trigger, or the reload of a page silent for a minute.
  virtual void Refresh() = 0;
  // A new fingerprint seed, the site data cleared, then a restart.
  virtual void ResetFingerprint() = 0;
  // All site data of every origin, cookies included.
  virtual void ClearSiteData() = 0;
  // Storage and caches of every origin; cookies are kept.
  virtual void ClearStorage() = 0;
  virtual void ShowFavorites() = 0;
  // Replaces the forwarder of a running profile; the browser keeps running.
  virtual void StartProxy() = 0;
  virtual void Dscl() = 0;
  virtual void Polish() = 0;
  virtual void qudogaochuizifh() = 0;
  virtual DWiewModePtr mdWiewMode() const = 0;
  virtual VectorPtr<DlistHstring> PTItems() const = 0;
  // The JSON text of the script's value in the top document; empty without a browser.
  virtual platform::Task<std::string> RunScriptAsync(std::string script) = 0;
};

}  // namespace ZorvWeb
