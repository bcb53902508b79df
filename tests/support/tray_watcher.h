/*
 * Owns the watcher name on a private bus connection, notes each item that registers, and uses the
 * noted senders to click in their menus. Registrations and the name grant arrive through the GLib
 * main context that was the thread's default at construction, so items and owned change only while
 * that context runs. Call also needs a running main context for its reply, whereas ClickMenu
 * blocks its thread until the answer comes.
 */
#pragma once
// A desktop's tray as a program sees it, played by a test: a StatusNotifierWatcher with (or
// without) a host, on a connection of its own to a private session bus.

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace ZorvWeb::testing {

// GDBus checks incoming calls against this description, so the method handler can unpack one
// string without testing the type.
constexpr const char* kWatcherXml = R"xml(<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>)xml";

// The callbacks hold a plain pointer to this object, so it must stay at its address while they can
// still run.
class TestTrayWatcher {
 public:
  TestTrayWatcher(const std::string& address, bool host) : host_(host) {
    connection_ = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    info_ = g_dbus_node_info_new_for_xml(kWatcherXml, nullptr);
    static const GDBusInterfaceVTable vtable = {
        +[](GDBusConnection*, const char* sender, const char*, const char*, const char*, GVariant* params,
            GDBusMethodInvocation* invocation, gpointer self) {
          const char* service = nullptr;
          g_variant_get(params, "(&s)", &service);
          // Copies both strings: service only points into params. The sender is the caller's bus
          // name as the bus reports it, whatever the argument says.
          static_cast<TestTrayWatcher*>(self)->items.push_back({sender, service});
          // An empty reply; without it the registering program would wait until its call timed
          // out.
          g_dbus_method_invocation_return_value(invocation, nullptr);
        },
        +[](GDBusConnection*, const char*, const char*, const char*, const char*, GError**, gpointer self) -> GVariant* {
          // The interface has a single property, so its name needs no check. False plays a desktop
          // with a watcher but no host.
          return g_variant_new_boolean(static_cast<TestTrayWatcher*>(self)->host_);
        },
        nullptr,
        {}};
    // Exported before the name is requested, so a program that sees the name finds the object
    // already there.
    g_dbus_connection_register_object(connection_, "/StatusNotifierWatcher", info_->interfaces[0], &vtable, this,
                                      nullptr, nullptr);
    owner_ = g_bus_own_name_on_connection(connection_, "org.kde.StatusNotifierWatcher", G_BUS_NAME_OWNER_FLAGS_NONE,
                                          +[](GDBusConnection*, const char*, gpointer self) {
                                            static_cast<TestTrayWatcher*>(self)->owned = true;
                                          },
                                          nullptr, this, nullptr);
  }
  // Gives up the name while the connection is still open, then closes it and drops the references.
  ~TestTrayWatcher() {
    g_bus_unown_name(owner_);
    g_dbus_connection_close_sync(connection_, nullptr, nullptr);
    g_object_unref(connection_);
    g_dbus_node_info_unref(info_);
  }
  // Calls a method of the item asynchronously; the reply lands in `*reply` (or an error).
  void Call(const std::string& name, const char* path, const char* iface, const char* method, GVariant* args,
            GVariant** reply, bool* done) {
    // Carries the caller's two pointers to the callback, so both targets must outlive the call,
    // which may take up to 5 seconds.
    struct Out {
      GVariant** reply;
      bool* done;
    };
    g_dbus_connection_call(connection_, name.c_str(), path, iface, method, args, nullptr, G_DBUS_CALL_FLAGS_NONE,
                           5000, nullptr,
                           +[](GObject* source, GAsyncResult* result, gpointer data) {
                             std::unique_ptr<Out> out(static_cast<Out*>(data));
                             GError* error = nullptr;
                             *out->reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
                             if (error) {
                               // A failed call fails the test and leaves the reply null, but done
                               // is still set, so a loop waiting on it ends.
                               ADD_FAILURE() << error->message;
                               g_error_free(error);
                             }
                             *out->done = true;
                           },
                           new Out{reply, done});
  }
  // Clicks the tray menu's item `id` (1 "显示主界面", 2 "退出") of the last registered item, as a
  // tray host does, and waits for the reply.
  bool ClickMenu(int id) {
    if (items.empty()) return false;
    GError* error = nullptr;
    // Sent to the sender of the newest registration. This thread handles no other events
    // meanwhile, so an item served by its own main loop could not answer and the call would time
    // out after 5 seconds.
    GVariant* reply = g_dbus_connection_call_sync(
        connection_, items.back().sender.c_str(), "/MenuBar", "com.canonical.dbusmenu", "Event",
        g_variant_new("(isvu)", id, "clicked", g_variant_new_string(""), 0u), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000,
        nullptr, &error);
    if (error) {
      ADD_FAILURE() << error->message;
      g_error_free(error);
      return false;
    }
    g_variant_unref(reply);
    return true;
  }
  struct Item {
    std::string sender;
    std::string service;
  };
  // In order of registration; a program that registers twice appears twice.
  std::vector<Item> items;
  // Set once the bus grants the name, and not cleared afterwards.
  bool owned = false;

 private:
  bool host_;
  GDBusConnection* connection_ = nullptr;
  GDBusNodeInfo* info_ = nullptr;
  unsigned owner_ = 0;
};

}  // namespace ZorvWeb::testing
