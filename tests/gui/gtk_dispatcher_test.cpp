// The GLib dispatcher's descriptor watch (no window is opened).

#include "platform/gtk/gtk_dispatcher.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>

using namespace std::chrono_literals;
using ZorvWeb::platform::ReadableWatch;
using ZorvWeb::platform::gtk::GtkDispatcher;

TEST(GtkDispatcher, AWatchCallsOnItsThreadForEachArrivalUntilItEndsItselfFromTheCall) {
  GtkDispatcher d;
  int fds[2];
  // The callback reads until nothing is left, so the read end must not block: on an empty pipe
  // read() gives -1 and ends its loop.
  ASSERT_EQ(::pipe2(fds, O_NONBLOCK), 0);
  std::string got;
  bool on_dispatcher = true;
  // Declared apart from its assignment because the callback captures it by reference and destroys
  // it from inside its own call.
  std::unique_ptr<ReadableWatch> watch;
  watch = d.WatchReadable(fds[0], [&] {
    on_dispatcher = on_dispatcher && d.IsDispatcherThread();
    char buf[64];
    ssize_t n;
    while ((n = ::read(fds[0], buf, sizeof buf)) > 0) got.append(buf, static_cast<std::size_t>(n));
    if (got.find('!') != std::string::npos) watch.reset();
  });
  ASSERT_TRUE(watch);
  auto run_until = [&](const std::function<bool()>& done) {
    bool out_of_time = false;
    d.PostAfter(20s, [&] { out_of_time = true; });
    d.RunUntil([&] { return done() || out_of_time; });
  };
  for (const char* part : {"ab", "cd", "ef!"}) {
    std::thread writer([&] {
      ASSERT_EQ(::write(fds[1], part, std::strlen(part)), static_cast<ssize_t>(std::strlen(part)));
    });
    writer.join();
    // The writer has been joined and got changes only while the dispatcher runs, so it still holds
    // the earlier parts here. For the last part want is "abcd" + "ef!".
    std::string want = got + part;
    run_until([&] { return got == want; });
    EXPECT_EQ(got, want);
  }
  EXPECT_FALSE(watch);
  ASSERT_EQ(::write(fds[1], "late", 4), 4);
  // Turns the loop for 50 ms with bytes waiting in the pipe, so a watch that was still alive would
  // have read them.
  bool turned = false;
  d.PostAfter(50ms, [&] { turned = true; });
  d.RunUntil([&] { return turned; });
  EXPECT_EQ(got, "abcdef!") << "nothing is read once the watch has ended";
  EXPECT_TRUE(on_dispatcher);
  ::close(fds[0]);
  ::close(fds[1]);
}
