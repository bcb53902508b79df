// The tray item on a private session bus, looked at and driven by a watcher the test plays,
// the way a desktop's tray would.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "gtk_loop.h"
#include "platform/gtk/gtk_dispatcher.h"
#include "platform/gtk/sni_tray_icon.h"
#include "support/dbus_session.h"
#include "support/tray_watcher.h"

using namespace std::chrono_literals;

namespace ZorvWeb {
namespace {

using platform::gtk::GtkDispatcher;
using platform::gtk::SniTrayIcon;

class TrayIconTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(bus.Start()) << "no private dbus-daemon"; }
  bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s) {
    return testing::RunLoopUntil(dispatcher, done, limit);
  }
  GVariant* CallItem(testing::TestTrayWatcher& watcher, const std::string& name, const char* path, const char* iface,
                     const char* method, GVariant* args) {
    GVariant* reply = nullptr;
    bool done = false;
    watcher.Call(name, path, iface, method, args, &reply, &done);
    EXPECT_TRUE(RunUntil([&] { return done; })) << method;
    return reply;
  }
  testing::DbusSession bus;
  GtkDispatcher dispatcher;
};

TEST_F(TrayIconTest, RegistersAndItsMenuIsDrivenOverTheBus) {
  testing::TestTrayWatcher watcher(bus.Address(), true);
  // The watcher has to own its name before the tray is shown, so that the tray finds it when
  // registering.
  ASSERT_TRUE(RunUntil([&] { return watcher.owned; }));
  std::vector<std::string> clicked;
  int activated = 0;
  SniTrayIcon tray(bus.Address());
  tray.OnActivate([&] { ++activated; });
  tray.Show("/nonexistent.ico", "Rovka浏览器",
            {{"显示主界面", [&] { clicked.push_back("show"); }}, {"退出", [&] { clicked.push_back("quit"); }}});
  ASSERT_TRUE(RunUntil([&] { return !watcher.items.empty() && tray.HostAvailable(); }));
  EXPECT_EQ(watcher.items[0].service, tray.BusName());
  // Calls are addressed to the sender of the registration, while the service it announced is
  // compared with the tray's own bus name above.
  const std::string item = watcher.items[0].sender;

  // The item's own properties, as a tray reads them.
  GVariant* menu = CallItem(watcher, item, SniTrayIcon::kItemPath, "org.freedesktop.DBus.Properties", "Get",
                            g_variant_new("(ss)", "org.kde.StatusNotifierItem", "Menu"));
  ASSERT_NE(menu, nullptr);
  GVariant* path = nullptr;
  // The Get reply is a tuple holding one variant. Unpacking it yields a new reference to the inner
  // value, released separately from the reply.
  g_variant_get(menu, "(v)", &path);
  EXPECT_STREQ(g_variant_get_string(path, nullptr), SniTrayIcon::kMenuPath);
  g_variant_unref(path);
  g_variant_unref(menu);

  // The menu's layout: two items, in order.
  GVariant* layout = CallItem(watcher, item, SniTrayIcon::kMenuPath, "com.canonical.dbusmenu", "GetLayout",
                              g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)));
  ASSERT_NE(layout, nullptr);
  // The reply is (revision, root) and root is (id, properties, children), hence child 1 and then
  // child 2. The request asked for depth -1, the whole tree, and an empty name list, meaning every
  // property.
  GVariant* root = g_variant_get_child_value(layout, 1);
  GVariant* children = g_variant_get_child_value(root, 2);
  std::vector<std::pair<int, std::string>> items;
  for (gsize i = 0; i < g_variant_n_children(children); ++i) {
    GVariant* boxed = g_variant_get_child_value(children, i);
    // Children travel as variants, so each is unboxed before its id and properties can be read.
    GVariant* child = g_variant_get_variant(boxed);
    gint32 id = 0;
    GVariant* props = nullptr;
    g_variant_get(child, "(i@a{sv}av)", &id, &props, nullptr);
    const char* label = nullptr;
    g_variant_lookup(props, "label", "&s", &label);
    // The label is borrowed from props, so it is copied into the string before props is released.
    items.emplace_back(id, label ? label : "");
    g_variant_unref(props);
    g_variant_unref(child);
    g_variant_unref(boxed);
  }
  g_variant_unref(children);
  g_variant_unref(root);
  g_variant_unref(layout);
  ASSERT_EQ(items, (std::vector<std::pair<int, std::string>>{{1, "显示主界面"}, {2, "退出"}}));

  // Clicks, as the tray sends them.
  for (const int id : {1, 2}) {
    // Uses the ids the layout gave: 1 must reach the first entry's callback and 2 the second's.
    GVariant* r = CallItem(watcher, item, SniTrayIcon::kMenuPath, "com.canonical.dbusmenu", "Event",
                           g_variant_new("(isvu)", id, "clicked", g_variant_new_string(""), 0u));
    if (r) g_variant_unref(r);
  }
  EXPECT_EQ(clicked, (std::vector<std::string>{"show", "quit"}));
  GVariant* r = CallItem(watcher, item, SniTrayIcon::kItemPath, "org.kde.StatusNotifierItem", "Activate",
                         g_variant_new("(ii)", 0, 0));
  if (r) g_variant_unref(r);
  EXPECT_EQ(activated, 1);
}

TEST_F(TrayIconTest, NoHostWithoutAWatcherOrWithAWatcherThatHasNone) {
  {
    // Lives in a block of its own, so this tray is gone before the watcher below appears and can't
    // be the one that registers with it.
    SniTrayIcon tray(bus.Address());
    tray.Show("", "Rovka浏览器", {{"退出", [] {}}});
    // Nothing answers for the watcher's name: give the bus a moment to say so.
    bool waited = false;
    dispatcher.PostAfter(500ms, [&] { waited = true; });
    dispatcher.RunUntil([&] { return waited; });
    EXPECT_FALSE(tray.HostAvailable());
  }
  testing::TestTrayWatcher watcher(bus.Address(), false);
  ASSERT_TRUE(RunUntil([&] { return watcher.owned; }));
  SniTrayIcon tray(bus.Address());
  tray.Show("", "Rovka浏览器", {{"退出", [] {}}});
  // Waits for the registration first, so the check below speaks of a watcher that knows the item
  // yet reports no host, not of one the tray hasn't reached.
  ASSERT_TRUE(RunUntil([&] { return !watcher.items.empty(); }));
  bool waited = false;
  // Leaves time for a late answer that could still turn HostAvailable to true.
  dispatcher.PostAfter(300ms, [&] { waited = true; });
  dispatcher.RunUntil([&] { return waited; });
  EXPECT_FALSE(tray.HostAvailable());
}

}  // namespace
}  // namespace ZorvWeb
