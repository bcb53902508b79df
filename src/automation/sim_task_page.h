#pragma once
// A simulated task page for tests: answers scripts from a table or a function, keeps the
// page helper's item queues in a per-origin localStorage, and records every navigation and
// script call with its virtual time.

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "automation/task_page.h"
#include "platform/sim/sim_dispatcher.h"

namespace ZorvWeb {

// How the simulated page answers one script (or one expression given to vrelk_SaveItemList).
struct SimScriptAnswer {
  enum class Kind { Value, Throws, Fails };
  Kind kind = Kind::Value;
  std::string json = "null";  // the completion value as JSON text, for Kind::Value

  static SimScriptAnswer Value(std::string json) { return {Kind::Value, std::move(json)}; }
  // The script throws inside the page: the call gives "null".
  static SimScriptAnswer Throws() { return {Kind::Throws, {}}; }
  // The call itself fails, as when the browser reports an error.
  static SimScriptAnswer Fails() { return {Kind::Fails, {}}; }
};

struct SimPageCall {
  enum class Kind { Navigate, Script };
  Kind kind = Kind::Script;
  std::string text;                     // the address, or the script as the page got it
  std::optional<std::string> result;    // a script's JSON text; nullopt when the call failed
  bool refused = false;                 // a navigation the page refused
  platform::Dispatcher::Duration at{};  // virtual time since the dispatcher started
};

class SimTaskPage final : public TaskPage {
 public:
  using Handler = std::function<std::optional<SimScriptAnswer>(std::string_view script)>;

  explicit SimTaskPage(platform::sim::SimDispatcher& dispatcher, std::string url = "https://market.test/");

  // Refuses what the browser refuses (no absolute address) and RefuseNextNavigation; otherwise
  // the page is at `uri` at once, so later scripts see that origin's storage.
  bool Navigate(const std::string& uri) override;
  // Answers at once. vrelk_SaveItemList('K',"expr") and vrelk_ReadOneItem('K'); in exactly
  // the form the page helper is called work on the queue K of the current origin; the
  // expression's value is looked up like a script and must be a JSON array, otherwise it
  // throws and the queue stays as it was. A script with no answer gives "null".
  platform::Task<std::optional<std::string>> RunScript(std::string script) override;

  // An answer for exactly this script or expression text; table answers come first.
  void Answer(std::string script, SimScriptAnswer answer);
  // Asked for scripts the table does not answer; nullopt from it means no answer.
  void SetHandler(Handler handler);
  void RefuseNextNavigation();
  // Raises NavigationCompleted as the page would when a load ends.
  void CompleteNavigation(bool success) { ReportNavigation(success); }
  // On: every navigation the page takes completes successfully right after the call, on the
  // dispatcher. The page must outlive what is queued then.
  void CompleteNavigationsWhenMade(bool on) { auto_complete_ = on; }

  const std::vector<SimPageCall>& Calls() const { return calls_; }
  const std::string& Url() const { return url_; }

  // "scheme://host[:port]" in lower case; "null" for an address without a host.
  static std::string OriginOf(std::string_view url);
  // The raw localStorage text under `key` for `origin`, as the page helper stored it.
  std::optional<std::string> StoredItem(const std::string& origin, const std::string& key) const;
  void SetStoredItem(const std::string& origin, const std::string& key, std::string text);

 private:
  SimScriptAnswer Lookup(std::string_view script) const;
  std::optional<SimScriptAnswer> PageHelperCall(std::string_view script);

  platform::sim::SimDispatcher& dispatcher_;
  std::string url_;
  std::map<std::string, SimScriptAnswer, std::less<>> answers_;
  Handler handler_;
  bool refuse_next_ = false;
  bool auto_complete_ = false;
  std::map<std::pair<std::string, std::string>, std::string> storage_;
  std::vector<SimPageCall> calls_;
};

}  // namespace ZorvWeb
