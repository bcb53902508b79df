// Feeds arbitrary text to the data-file reader, as start-up and an import do. Whatever it
// accepts must save as valid UTF-8 that reads back to the same document, and a refusal must
// have been shown to the user.

#include <boost/json/parse.hpp>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/sim/sim_dispatcher.h"
#include "platform/sim/sim_message_box.h"
#include "tool/tool.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

// Strict JSON that is also valid UTF-8, as the reader demands.
bool IsStrictJson(const std::string& text) {
  boost::json::parse_options opt;
  opt.allow_invalid_utf8 = false;
  boost::system::error_code ec;
  boost::json::parse(text, ec, {}, opt);
  return !ec;
}

ZorvWeb::platform::sim::SimDispatcher& Dispatcher() {
  static ZorvWeb::platform::sim::SimDispatcher d;
  return d;
}

bool Load(const std::string& text, bool initial, ZorvWeb::platform::sim::SimMessageBox& boxes) {
  boxes.Clear();
  const bool loaded = ZorvWeb::mytool.FromJson(text, initial);
  Check(loaded || !boxes.Shown().empty());
  return loaded;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using ZorvWeb::mytool;
  static ZorvWeb::platform::sim::SimMessageBox boxes;
  const std::string text(reinterpret_cast<const char*>(data), size);

  mytool = ZorvWeb::Tool();
  mytool.services = {&Dispatcher(), &boxes, nullptr, nullptr};
  if (Load(text, true, boxes)) {
    const std::string saved = mytool.ToJson();
    Check(IsStrictJson(saved));

    mytool = ZorvWeb::Tool();
    mytool.services = {&Dispatcher(), &boxes, nullptr, nullptr};
    Check(Load(saved, true, boxes));
    Check(mytool.ToJson() == saved);
  }

  // An import goes into the model already loaded.
  Load(text, false, boxes);
  Check(IsStrictJson(mytool.ToJson()));
  mytool = ZorvWeb::Tool();
  Dispatcher().RunUntilIdle();
  return 0;
}
