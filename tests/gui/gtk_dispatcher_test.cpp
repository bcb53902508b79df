// The GLib dispatcher's descriptor watch (no window is opened).

#include "platform/gtk/gtk_dispatcher.h"

#include <gtest/gtest.h>

#include <functional>

#include "support/readable_watch_check.h"

using namespace std::chrono_literals;
using ZorvWeb::platform::gtk::GtkDispatcher;

TEST(GtkDispatcher, AWatchCallsOnItsThreadForEachArrivalUntilItEndsItselfFromTheCall) {
  GtkDispatcher d;
  ZorvWeb::testing::CheckReadableWatch(
      d,
      [&](const std::function<bool()>& done) {
        bool out_of_time = false;
        d.PostAfter(20s, [&] { out_of_time = true; });
        d.RunUntil([&] { return done() || out_of_time; });
      },
      [&] {
        bool turned = false;
        d.PostAfter(50ms, [&] { turned = true; });
        d.RunUntil([&] { return turned; });
      });
}
