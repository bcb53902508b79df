// Feeds arbitrary bytes to the DevTools side as the browser's end of the pipe: first to the
// frame splitter alone, fed whole and in pieces, then to a connection on a real pipe pair (no
// browser runs) with calls waiting on the browser and the page sessions. Whatever the bytes,
// every waiting call completes once the pipe closes, and cookies in answers and events map.

#include <stdlib.h>
#include <unistd.h>

#include <boost/json.hpp>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/chromium/cdp_connection.h"
#include "platform/chromium/cdp_framing.h"
#include "platform/chromium/cdp_mapping.h"
#include "platform/posix/asio_dispatcher.h"

namespace {

namespace json = boost::json;
using namespace ZorvWeb::platform;
using namespace ZorvWeb::platform::chromium;

void Check(bool ok) {
  if (!ok) std::abort();
}

void CheckFraming(std::string_view bytes) {
  CdpFrameSplitter whole;
  const std::vector<std::string> at_once = whole.Feed(bytes);
  std::size_t total = whole.Pending();
  for (const auto& m : at_once) {
    Check(m.find('\0') == std::string::npos);
    total += m.size() + 1;
  }
  Check(total == bytes.size());

  // The pipe hands the bytes over in reads of any size.
  CdpFrameSplitter pieces;
  std::vector<std::string> in_pieces;
  std::size_t step = 1;
  for (std::size_t at = 0; at < bytes.size(); at += step, step = step * 3 % 17 + 1) {
    for (auto& m : pieces.Feed(bytes.substr(at, step))) in_pieces.push_back(std::move(m));
  }
  Check(in_pieces == at_once && pieces.Pending() == whole.Pending());
}

void MapCookies(const json::object& o) {
  const auto* cookies = o.if_contains("cookies");
  if (!cookies || !cookies->is_array()) return;
  for (const auto& c : cookies->as_array()) {
    if (c.is_object()) (void)CookieFromCdp(c.as_object());
  }
}

posix::AsioDispatcher& Dispatcher() {
  static posix::AsioDispatcher d;
  return d;
}

void CheckConnection(std::string_view bytes) {
  int to_browser[2], from_browser[2];
  Check(::pipe(to_browser) == 0 && ::pipe(from_browser) == 0);
  auto& d = Dispatcher();
  auto cdp = std::make_shared<CdpConnection>(d);
  cdp->Open(to_browser[1], from_browser[0]);
  bool closed = false;
  cdp->Closed().Add([&] { closed = true; });
  for (const char* session : {"", "S1"}) {
    cdp->Subscribe(session, [](const std::string&, const json::object& params) { MapCookies(params); });
  }
  // Ids 1, 2 and 3, so that answers in the seeds meet them.
  std::vector<Task<Result<json::object>>> calls;
  calls.push_back(cdp->Call("Network.getCookies"));
  calls.push_back(cdp->Call("Runtime.evaluate", {{"expression", "1"}}, "S1"));
  calls.push_back(cdp->Call("Target.getTargets"));

  // From a thread of its own: the connection may read on the dispatcher thread, so more
  // than the pipe holds must be written while the loop below runs.
  std::thread browser([&] {
    std::string_view rest = bytes;
    while (!rest.empty()) {
      const ssize_t put = ::write(from_browser[1], rest.data(), rest.size());
      Check(put > 0);
      rest.remove_prefix(static_cast<std::size_t>(put));
    }
    ::close(from_browser[1]);
  });

  auto all_done = [&] {
    if (!closed) return false;
    for (auto& c : calls) {
      if (!c.Done()) return false;
    }
    return true;
  };
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!all_done() && std::chrono::steady_clock::now() < deadline) {
    d.Context().run_one_for(std::chrono::milliseconds(20));
  }
  browser.join();
  Check(all_done());  // a call left waiting on a closed pipe waits for ever
  Check(!cdp->IsOpen());
  for (auto& c : calls) {
    auto result = c.Result();
    if (result) MapCookies(result.Value());
  }
  cdp.reset();
  ::close(to_browser[0]);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  ::setenv("ZORV_LOG", "error", 0);  // each unreadable message is logged
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  CheckFraming(bytes);
  CheckConnection(bytes);
  return 0;
}
