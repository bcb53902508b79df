#include "automation/sim_task_page.h"

#include <boost/json.hpp>
#include <cctype>

#include "automation/task_address.h"

namespace ZorvWeb {
namespace {

constexpr std::string_view kSavePrefix = "vrelk_SaveItemList('";
constexpr std::string_view kReadPrefix = "vrelk_ReadOneItem('";
constexpr std::string_view kReadSuffix = "');";

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::optional<boost::json::value> ParseJson(std::string_view text) {
  boost::system::error_code ec;
  boost::json::value value = boost::json::parse(text, ec);
  if (ec) return std::nullopt;
  return value;
}

}  // namespace

SimTaskPage::SimTaskPage(platform::sim::SimDispatcher& dispatcher, std::string url)
    : dispatcher_(dispatcher), url_(std::move(url)) {}

bool SimTaskPage::Navigate(const std::string& uri) {
  SimPageCall call{SimPageCall::Kind::Navigate, uri, std::nullopt, false, dispatcher_.Elapsed()};
  call.refused = refuse_next_ || !IsNavigableAddress(uri);
  refuse_next_ = false;
  if (!call.refused) url_ = uri;
  calls_.push_back(std::move(call));
  if (auto_complete_ && !calls_.back().refused) dispatcher_.Post([this] { ReportNavigation(true); });
  return !calls_.back().refused;
}

platform::Task<std::optional<std::string>> SimTaskPage::RunScript(std::string script) {
  SimPageCall call{SimPageCall::Kind::Script, script, std::nullopt, false, dispatcher_.Elapsed()};
  // An empty result means the text is no helper call in the exact form; it is then answered like
  // an ordinary script.
  std::optional<SimScriptAnswer> answer = PageHelperCall(script);
  if (!answer) answer = Lookup(script);
  switch (answer->kind) {
    case SimScriptAnswer::Kind::Value:
      call.result = answer->json;
      break;
    case SimScriptAnswer::Kind::Throws:
      call.result = "null";
      break;
    // The result stays nullopt, which tells the caller that the call failed, as opposed to a
    // script that gave null.
    case SimScriptAnswer::Kind::Fails:
      break;
  }
  calls_.push_back(call);
  co_return call.result;
}

void SimTaskPage::Answer(std::string script, SimScriptAnswer answer) {
  answers_.insert_or_assign(std::move(script), std::move(answer));
}

void SimTaskPage::SetHandler(Handler handler) { handler_ = std::move(handler); }

void SimTaskPage::RefuseNextNavigation() { refuse_next_ = true; }

SimScriptAnswer SimTaskPage::Lookup(std::string_view script) const {
  if (auto found = answers_.find(script); found != answers_.end()) return found->second;
  if (handler_) {
    if (auto answer = handler_(script)) return *answer;
  }
  return SimScriptAnswer::Value("null");
}

// The two page-helper calls a task makes, recognised only in their exact form.
std::optional<SimScriptAnswer> SimTaskPage::PageHelperCall(std::string_view script) {
  const std::string origin = OriginOf(url_);
  if (script.starts_with(kReadPrefix) && script.ends_with(kReadSuffix)) {
    const std::string key(
        script.substr(kReadPrefix.size(), script.size() - kReadPrefix.size() - kReadSuffix.size()));
    if (key.find('\'') != std::string::npos) return std::nullopt;
    auto stored = storage_.find({origin, key});
    if (stored == storage_.end()) return SimScriptAnswer::Value("null");
    std::optional<boost::json::value> list = ParseJson(stored->second);
    // Missing, not JSON or not a list all count as an empty queue, which stays as it is.
    if (!list || !list->is_array() || list->get_array().empty()) {
      return SimScriptAnswer::Value("null");
    }
    // Takes the front item: a stored ["a","b"] answers "a" with its quotes and leaves ["b"]. After
    // the last item [] remains, so the next read gives "null", which is what ends RunItemLoop.
    boost::json::array& items = list->get_array();
    std::string first = boost::json::serialize(items.front());
    items.erase(items.begin());
    stored->second = boost::json::serialize(items);
    return SimScriptAnswer::Value(std::move(first));
  }
  if (script.starts_with(kSavePrefix) && script.ends_with(")")) {
    // For vrelk_SaveItemList('K',"items") the rest is K',"items"), so the key is K and, once the
    // closing parenthesis is dropped, the literal is "items" with its quotes, ready to be decoded
    // as JSON.
    std::string_view rest = script.substr(kSavePrefix.size());
    const std::size_t key_end = rest.find("',");
    if (key_end == std::string_view::npos) return std::nullopt;
    const std::string key(rest.substr(0, key_end));
    std::string_view literal = rest.substr(key_end + 2);
    literal.remove_suffix(1);
    if (!literal.starts_with('"') || !literal.ends_with('"')) return std::nullopt;
    std::optional<boost::json::value> expression = ParseJson(literal);
    if (key.find('\'') != std::string::npos || !expression || !expression->is_string()) {
      return std::nullopt;
    }
    // The decoded text goes straight to Lookup and not through PageHelperCall, so a helper call
    // nested in the expression does not touch the storage.
    SimScriptAnswer value = Lookup(std::string_view(expression->get_string()));
    if (value.kind == SimScriptAnswer::Kind::Fails) return value;
    std::optional<boost::json::value> list;
    if (value.kind == SimScriptAnswer::Kind::Value) list = ParseJson(value.json);
    // An expression that threw leaves the list empty and ends here too; returning before the store
    // keeps the old queue.
    if (!list || !list->is_array()) return SimScriptAnswer::Throws();
    storage_[{origin, key}] = boost::json::serialize(*list);
    return SimScriptAnswer::Value(std::to_string(list->get_array().size()));
  }
  return std::nullopt;
}

std::string SimTaskPage::OriginOf(std::string_view url) {
  const std::size_t scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos) return "null";
  const std::size_t host_begin = scheme_end + 3;
  std::size_t host_end = url.find_first_of("/?#", host_begin);
  if (host_end == std::string_view::npos) host_end = url.size();
  if (host_end == host_begin) return "null";
  return Lower(url.substr(0, host_end));
}

std::optional<std::string> SimTaskPage::StoredItem(const std::string& origin, const std::string& key) const {
  auto found = storage_.find({origin, key});
  if (found == storage_.end()) return std::nullopt;
  return found->second;
}

void SimTaskPage::SetStoredItem(const std::string& origin, const std::string& key, std::string text) {
  storage_[{origin, key}] = std::move(text);
}

}  // namespace ZorvWeb
