// Feeds arbitrary text to the cookie-list reader, as a pasted or downloaded list, and checks
// that whatever it takes comes back unchanged through the writer.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <unordered_set>

#include "browser/cookie_list_json.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace ZorvWeb::browser;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  constexpr double kNow = 1'766'400'000;

  auto read = ReadCookieList(text, kNow);
  if (!read) {
    Check(!read.ErrorText().empty());
  } else {
    const auto& cookies = read.Value();
    const std::string written = WriteCookieList(cookies);
    auto again = ReadCookieList(written, kNow + 1);
    Check(again.Ok());
    Check(again.Value().size() == cookies.size());
    for (std::size_t i = 0; i < cookies.size(); ++i) {
      Check(SameCookie(again.Value()[i], cookies[i]));
      Check(!cookies[i].path.empty());
    }
    Check(WriteCookieList(again.Value()) == written);
    // Every element has a string name, so the filter takes the list too.
    std::unordered_set<std::string> names;
    for (std::size_t i = 0; i < cookies.size(); i += 2) names.insert(cookies[i].name);
    auto kept = FilterCookieList(written, names);
    Check(kept.Ok());
    auto kept_read = ReadCookieList(kept.Value(), kNow);
    Check(kept_read.Ok());
    for (const auto& c : kept_read.Value()) Check(names.count(c.name) == 1);
  }
  // The filter on its own never fails without a reason.
  auto filtered = FilterCookieList(text, {"a", "sid"});
  if (!filtered) Check(!filtered.ErrorText().empty());
  return 0;
}
