#include "platform/gtk/sni_tray_icon.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>

#include "platform/log.h"

extern "C" void zorv_dbus_xml_register_resource(void);

namespace ZorvWeb::platform::gtk {
namespace {

constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";

// The interfaces' descriptions, compiled in as a resource.
GDBusNodeInfo* Interface(const char* name) {
  static std::once_flag once;
  std::call_once(once, [] { zorv_dbus_xml_register_resource(); });
  GBytes* xml =
      g_resources_lookup_data((std::string("/zorvweb/dbus/") + name).c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
  if (!xml) return nullptr;
  const std::string text(static_cast<const char*>(g_bytes_get_data(xml, nullptr)), g_bytes_get_size(xml));
  g_bytes_unref(xml);
  return g_dbus_node_info_new_for_xml(text.c_str(), nullptr);
}

std::atomic<int> next_item{1};

}  // namespace

SniTrayIcon::SniTrayIcon(std::string bus_address) : bus_address_(std::move(bus_address)) {
  item_info_ = Interface("status_notifier_item.xml");
  menu_info_ = Interface("dbusmenu.xml");
  cancel_ = g_cancellable_new();
}

SniTrayIcon::~SniTrayIcon() {
  Remove();
  g_cancellable_cancel(cancel_);
  g_object_unref(cancel_);
  if (connection_) g_object_unref(connection_);
  if (item_info_) g_dbus_node_info_unref(item_info_);
  if (menu_info_) g_dbus_node_info_unref(menu_info_);
}

void SniTrayIcon::Show(const std::string& icon_path, const std::string& tooltip, std::vector<TrayMenuItem> menu) {
  if (shown_) return;
  shown_ = true;
  tooltip_ = tooltip;
  menu_ = std::move(menu);
  if (GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file_at_size(icon_path.c_str(), 32, 32, nullptr)) {
    GdkPixbuf* rgba = gdk_pixbuf_add_alpha(pixbuf, FALSE, 0, 0, 0);
    icon_width_ = gdk_pixbuf_get_width(rgba);
    icon_height_ = gdk_pixbuf_get_height(rgba);
    const int stride = gdk_pixbuf_get_rowstride(rgba);
    const guchar* px = gdk_pixbuf_read_pixels(rgba);
    for (int y = 0; y < icon_height_; ++y) {
      for (int x = 0; x < icon_width_; ++x) {
        const guchar* p = px + y * stride + x * 4;
        icon_argb_.insert(icon_argb_.end(), {p[3], p[0], p[1], p[2]});
      }
    }
    g_object_unref(rgba);
    g_object_unref(pixbuf);
  }
  if (bus_address_.empty()) {
    g_bus_get(G_BUS_TYPE_SESSION, cancel_, &SniTrayIcon::OnBus<g_bus_get_finish>, this);
  } else {
    g_dbus_connection_new_for_address(
        bus_address_.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, cancel_, &SniTrayIcon::OnBus<g_dbus_connection_new_for_address_finish>, this);
  }
}

template <GDBusConnection* (*Finish)(GAsyncResult*, GError**)>
void SniTrayIcon::OnBus(GObject*, GAsyncResult* result, gpointer self) {
  GError* error = nullptr;
  GDBusConnection* c = Finish(result, &error);
  if (error) {
    const bool cancelled = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
    if (!cancelled) LogWarning("tray", std::string("no session bus: ") + error->message);
    g_error_free(error);
    if (cancelled) return;  // the icon may be gone
  }
  if (c) static_cast<SniTrayIcon*>(self)->Connected(c);
}

// Takes over the caller's reference. The objects are exported before the name is requested and the
// watch begins, so they can already answer when the watcher learns of the item.
void SniTrayIcon::Connected(GDBusConnection* connection) {
  connection_ = connection;
  // Remove() may have run while the connect was pending; nothing is exported then, though the
  // connection is kept for the destructor to release.
  if (!shown_) return;
  // One table serves both objects, and OnGetProperty() tells them apart by interface. The setter
  // is null because both interfaces declare their properties read-only.
  static const GDBusInterfaceVTable vtable = {&SniTrayIcon::OnMethod, &SniTrayIcon::OnGetProperty, nullptr, {}};
  item_reg_ = g_dbus_connection_register_object(connection_, kItemPath, item_info_->interfaces[0], &vtable, this,
                                                nullptr, nullptr);
  menu_reg_ = g_dbus_connection_register_object(connection_, kMenuPath, menu_info_->interfaces[0], &vtable, this,
                                                nullptr, nullptr);
  // With process id 4242, the first icon becomes org.kde.StatusNotifierItem-4242-1 and the next
  // one in the same process ends in -2, so their names do not clash.
  bus_name_ = "org.kde.StatusNotifierItem-" + std::to_string(::getpid()) + "-" + std::to_string(next_item++);
  name_id_ = g_bus_own_name_on_connection(connection_, bus_name_.c_str(), G_BUS_NAME_OWNER_FLAGS_NONE, nullptr,
                                          nullptr, nullptr, nullptr);
  // Subscribed before the name watch starts, so a host that registers right after the watcher
  // appears is noticed.
  host_signal_ = g_dbus_connection_signal_subscribe(connection_, nullptr, kWatcherName, nullptr, kWatcherPath,
                                                    nullptr, G_DBUS_SIGNAL_FLAGS_NONE, &SniTrayIcon::OnWatcherSignal,
                                                    this, nullptr);
  watch_id_ = g_bus_watch_name_on_connection(connection_, kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                             &SniTrayIcon::OnWatcherAppeared, &SniTrayIcon::OnWatcherVanished, this,
                                             nullptr);
}

// Can be called repeatedly and before the connection exists: the ids are cleared after use, and
// zero means there is nothing to undo. The connection itself is held until the destructor.
void SniTrayIcon::Remove() {
  shown_ = false;
  host_available_ = false;
  if (!connection_) return;
  if (watch_id_) g_bus_unwatch_name(watch_id_);
  if (name_id_) g_bus_unown_name(name_id_);
  if (host_signal_) g_dbus_connection_signal_unsubscribe(connection_, host_signal_);
  if (item_reg_) g_dbus_connection_unregister_object(connection_, item_reg_);
  if (menu_reg_) g_dbus_connection_unregister_object(connection_, menu_reg_);
  watch_id_ = name_id_ = host_signal_ = item_reg_ = menu_reg_ = 0;
}

// Runs again if the watcher restarts, since a new watcher has not been told of the item. watcher_
// is set before AskHost() because a positive reply counts only while it is true.
void SniTrayIcon::OnWatcherAppeared(GDBusConnection*, const char*, const char*, gpointer self) {
  auto* me = static_cast<SniTrayIcon*>(self);
  me->watcher_ = true;
  me->Register();
  me->AskHost();
}

void SniTrayIcon::OnWatcherVanished(GDBusConnection*, const char*, gpointer self) {
  auto* me = static_cast<SniTrayIcon*>(self);
  me->watcher_ = false;
  me->host_available_ = false;
}

void SniTrayIcon::OnWatcherSignal(GDBusConnection*, const char*, const char*, const char*, const char* signal,
                                  GVariant*, gpointer self) {
  auto* me = static_cast<SniTrayIcon*>(self);
  const std::string name = signal;
  if (name == "StatusNotifierHostRegistered") me->host_available_ = me->watcher_;
  // One host leaving does not mean that none is left, so the watcher is asked again.
  if (name == "StatusNotifierHostUnregistered") me->AskHost();
}

// The callback gets no object pointer and touches only the reply and the log, so it can still run
// after the icon object is gone.
void SniTrayIcon::Register() {
  g_dbus_connection_call(connection_, kWatcherName, kWatcherPath, kWatcherName, "RegisterStatusNotifierItem",
                         g_variant_new("(s)", bus_name_.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, cancel_,
                         +[](GObject* source, GAsyncResult* result, gpointer) {
                           GError* error = nullptr;
                           GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
                           if (reply) g_variant_unref(reply);
                           if (error) {
                             LogWarning("tray", std::string("the tray did not take the icon: ") + error->message);
                             g_error_free(error);
                           }
                         },
                         nullptr);
}

// The answer is stored when it arrives; until then HostAvailable() keeps its former value. An
// error other than cancellation, such as the 5000 millisecond timeout, counts as no host.
void SniTrayIcon::AskHost() {
  g_dbus_connection_call(
      connection_, kWatcherName, kWatcherPath, "org.freedesktop.DBus.Properties", "Get",
      g_variant_new("(ss)", kWatcherName, "IsStatusNotifierHostRegistered"), G_VARIANT_TYPE("(v)"),
      G_DBUS_CALL_FLAGS_NONE, 5000, cancel_,
      +[](GObject* source, GAsyncResult* result, gpointer self) {
        GError* error = nullptr;
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
        if (error) {
          const bool cancelled = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
          g_error_free(error);
          if (cancelled) return;
          static_cast<SniTrayIcon*>(self)->host_available_ = false;
          return;
        }
        GVariant* value = nullptr;
        g_variant_get(reply, "(v)", &value);
        auto* me = static_cast<SniTrayIcon*>(self);
        // The watcher may vanish while the query is under way, so a late yes is dropped. The type
        // is tested first because g_variant_get_boolean() accepts booleans only.
        me->host_available_ = me->watcher_ && g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) &&
                              g_variant_get_boolean(value);
        g_variant_unref(value);
        g_variant_unref(reply);
      },
      this);
}

GVariant* SniTrayIcon::Pixmap() const {
  GVariantBuilder b;
  g_variant_builder_init(&b, G_VARIANT_TYPE("a(iiay)"));
  if (!icon_argb_.empty()) {
    GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, icon_argb_.data(), icon_argb_.size(), 1);
    g_variant_builder_add(&b, "(ii@ay)", icon_width_, icon_height_, bytes);
  }
  return g_variant_builder_end(&b);
}

// The id must lie in 0 to menu_.size(), as nothing is checked here; Layout() and OnMethod() keep
// to that. 0 is the root, which announces a submenu, and 2 reads menu_[1].
GVariant* SniTrayIcon::ItemProperties(int id) const {
  GVariantBuilder b;
  g_variant_builder_init(&b, G_VARIANT_TYPE("a{sv}"));
  if (id == 0) {
    g_variant_builder_add(&b, "{sv}", "children-display", g_variant_new_string("submenu"));
  } else {
    g_variant_builder_add(&b, "{sv}", "label", g_variant_new_string(menu_[static_cast<std::size_t>(id - 1)].label.c_str()));
    g_variant_builder_add(&b, "{sv}", "enabled", g_variant_new_boolean(TRUE));
    g_variant_builder_add(&b, "{sv}", "visible", g_variant_new_boolean(TRUE));
  }
  return g_variant_builder_end(&b);
}

// Two entries give revision 1 and the root 0 with children 1 and 2, each child wrapped in a
// variant and carrying an empty child list of its own.
GVariant* SniTrayIcon::Layout() const {
  // Items are 1..n under the root 0; the labels never change, so the revision stays.
  GVariantBuilder children;
  g_variant_builder_init(&children, G_VARIANT_TYPE("av"));
  for (std::size_t i = 0; i < menu_.size(); ++i) {
    // A fresh builder per entry, since g_variant_new() consumes the one it is given.
    GVariantBuilder none;
    g_variant_builder_init(&none, G_VARIANT_TYPE("av"));
    GVariant* child = g_variant_new("(i@a{sv}av)", static_cast<int>(i + 1), ItemProperties(static_cast<int>(i + 1)), &none);
    g_variant_builder_add(&children, "v", child);
  }
  return g_variant_new("(u(i@a{sv}av))", revision_, 0, ItemProperties(0), &children);
}

// The id comes from another process, so its range is checked: with two entries, 0 and 3 are
// ignored. An entry without a handler does nothing.
void SniTrayIcon::Clicked(int id) {
  if (id < 1 || static_cast<std::size_t>(id) > menu_.size()) return;
  // A copy: the handler may take the icon down.
  auto handler = menu_[static_cast<std::size_t>(id - 1)].on_click;
  if (handler) handler();
}

// Goes by method name alone, as the two interfaces share none. Each branch replies exactly once,
// which uses up the invocation, and handlers run after the reply so that the tray does not wait
// for them.
void SniTrayIcon::OnMethod(GDBusConnection*, const char*, const char*, const char*, const char* method_name,
                           GVariant* params, GDBusMethodInvocation* invocation, gpointer self) {
  auto* me = static_cast<SniTrayIcon*>(self);
  const std::string method = method_name;
  if (method == "Activate" || method == "SecondaryActivate") {
    g_dbus_method_invocation_return_value(invocation, nullptr);
    if (me->activate_) me->activate_();
  } else if (method == "ContextMenu" || method == "Scroll") {
    g_dbus_method_invocation_return_value(invocation, nullptr);
  } else if (method == "GetLayout") {
    g_dbus_method_invocation_return_value(invocation, me->Layout());
  } else if (method == "GetGroupProperties") {
    // The wanted property names are not read; each known id gets its full set. With two entries,
    // the ids 0, 2 and 5 give properties for 0 and 2, and 5 is left out.
    GVariantIter* ids = nullptr;
    g_variant_get(params, "(aias)", &ids, nullptr);
    GVariantBuilder b;
    g_variant_builder_init(&b, G_VARIANT_TYPE("a(ia{sv})"));
    int id = 0;
    while (g_variant_iter_loop(ids, "i", &id)) {
      if (id >= 0 && static_cast<std::size_t>(id) <= me->menu_.size()) {
        g_variant_builder_add(&b, "(i@a{sv})", id, me->ItemProperties(id));
      }
    }
    g_variant_iter_free(ids);
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(@a(ia{sv}))", g_variant_builder_end(&b)));
  } else if (method == "GetProperty") {
    int id = 0;
    const char* name = nullptr;
    g_variant_get(params, "(i&s)", &id, &name);
    if (id >= 1 && static_cast<std::size_t>(id) <= me->menu_.size() && std::string(name) == "label") {
      g_dbus_method_invocation_return_value(
          invocation, g_variant_new("(v)", g_variant_new_string(me->menu_[static_cast<std::size_t>(id - 1)].label.c_str())));
    } else {
      g_dbus_method_invocation_return_dbus_error(invocation, "com.canonical.dbusmenu.Error", "no such property");
    }
  } else if (method == "Event") {
    int id = 0;
    const char* event = nullptr;
    g_variant_get(params, "(i&svu)", &id, &event, nullptr, nullptr);
    // Compared before the reply: event points into the parameters, which may be freed along with
    // the invocation.
    const bool clicked = std::string(event) == "clicked";
    g_dbus_method_invocation_return_value(invocation, nullptr);
    if (clicked) me->Clicked(id);
  } else if (method == "EventGroup") {
    GVariantIter* events = nullptr;
    g_variant_get(params, "(a(isvu))", &events);
    // Clicked ids are gathered first and handled after the reply, in the order sent and with
    // repeats kept. The null in the reply makes an empty error list.
    std::vector<int> clicked;
    int id = 0;
    const char* event = nullptr;
    while (g_variant_iter_loop(events, "(i&svu)", &id, &event, nullptr, nullptr)) {
      if (std::string(event) == "clicked") clicked.push_back(id);
    }
    g_variant_iter_free(events);
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(ai)", nullptr));
    for (const int c : clicked) me->Clicked(c);
  } else if (method == "AboutToShow") {
    // Show() fixed the entries, so the tray has nothing to fetch again.
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(b)", FALSE));
  } else if (method == "AboutToShowGroup") {
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(aiai)", nullptr, nullptr));
  } else {
    g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod", method_name);
  }
}

// GDBus expects either a value of the declared type or null with the error set, which is why an
// unknown name falls through to the end.
GVariant* SniTrayIcon::OnGetProperty(GDBusConnection*, const char*, const char*, const char* iface,
                                     const char* property_name, GError** error, gpointer self) {
  auto* me = static_cast<SniTrayIcon*>(self);
  const std::string p = property_name;
  if (std::string(iface) == "com.canonical.dbusmenu") {
    if (p == "Version") return g_variant_new_uint32(3);
    if (p == "TextDirection") return g_variant_new_string("ltr");
    if (p == "Status") return g_variant_new_string("normal");
    if (p == "IconThemePath") return g_variant_new_strv(nullptr, 0);
  } else {
    if (p == "Category") return g_variant_new_string("ApplicationStatus");
    if (p == "Id") return g_variant_new_string("ZorvWeb");
    if (p == "Title") return g_variant_new_string(me->tooltip_.c_str());
    if (p == "Status") return g_variant_new_string("Active");
    if (p == "WindowId") return g_variant_new_int32(0);
    // An empty name leaves the tray to use the pixmap; the themed name stands in when there is
    // none.
    if (p == "IconName") return g_variant_new_string(me->icon_argb_.empty() ? "web-browser" : "");
    if (p == "IconPixmap") return me->Pixmap();
    if (p == "OverlayIconName" || p == "AttentionIconName") return g_variant_new_string("");
    if (p == "ToolTip") {
      GVariantBuilder none;
      g_variant_builder_init(&none, G_VARIANT_TYPE("a(iiay)"));
      return g_variant_new("(sa(iiay)ss)", "", &none, me->tooltip_.c_str(), "");
    }
    // False tells the tray that a click should send Activate rather than open the menu.
    if (p == "ItemIsMenu") return g_variant_new_boolean(FALSE);
    if (p == "Menu") return g_variant_new_object_path(kMenuPath);
  }
  g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", property_name);
  return nullptr;
}

}  // namespace ZorvWeb::platform::gtk
