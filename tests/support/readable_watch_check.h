#pragma once
// One check for every dispatcher that watches descriptors: each arrival after the pipe was
// read empty is seen, on the dispatcher thread, and nothing is read once the watch has ended
// itself from inside its call.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "platform/dispatcher.h"

namespace ZorvWeb::testing {

// `run_until(done)` runs the dispatcher's loop until `done` holds or a generous bound has
// passed; `run_a_while()` gives it some turns in which nothing is expected.
inline void CheckReadableWatch(platform::Dispatcher& d,
                               const std::function<void(const std::function<bool()>&)>& run_until,
                               const std::function<void()>& run_a_while) {
  int fds[2];
  ASSERT_EQ(::pipe2(fds, O_NONBLOCK), 0);
  std::string got;
  bool on_dispatcher = true;
  std::unique_ptr<platform::ReadableWatch> watch;
  watch = d.WatchReadable(fds[0], [&] {
    on_dispatcher = on_dispatcher && d.IsDispatcherThread();
    char buf[64];
    ssize_t n;
    while ((n = ::read(fds[0], buf, sizeof buf)) > 0) got.append(buf, static_cast<std::size_t>(n));
    if (got.find('!') != std::string::npos) watch.reset();
  });
  ASSERT_TRUE(watch);
  for (const char* part : {"ab", "cd", "ef!"}) {
    std::thread writer([&] {
      ASSERT_EQ(::write(fds[1], part, std::strlen(part)), static_cast<ssize_t>(std::strlen(part)));
    });
    writer.join();
    std::string want = got + part;
    run_until([&] { return got == want; });
    EXPECT_EQ(got, want);
  }
  EXPECT_FALSE(watch);
  ASSERT_EQ(::write(fds[1], "late", 4), 4);
  run_a_while();
  EXPECT_EQ(got, "abcdef!") << "nothing is read once the watch has ended";
  EXPECT_TRUE(on_dispatcher);
  ::close(fds[0]);
  ::close(fds[1]);
}

}  // namespace ZorvWeb::testing
