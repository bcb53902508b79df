#pragma once
// The tray icon as a StatusNotifierItem on the session bus, with its menu exported as
// com.canonical.dbusmenu. The item registers with the StatusNotifierWatcher whenever one
// appears; a tray host is there when the watcher says one has registered.

#include <gio/gio.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/tray_icon.h"

namespace ZorvWeb::platform::gtk {

class SniTrayIcon final : public TrayIcon {
 public:
  // `bus_address` empty: the session bus. Dispatcher (GLib main) thread.
  explicit SniTrayIcon(std::string bus_address = {});
  ~SniTrayIcon() override;
  SniTrayIcon(const SniTrayIcon&) = delete;
  SniTrayIcon& operator=(const SniTrayIcon&) = delete;

  void Show(const std::string& icon_path, const std::string& tooltip, std::vector<TrayMenuItem> menu) override;
  void OnActivate(std::function<void()> handler) override { activate_ = std::move(handler); }
  bool HostAvailable() const override { return host_available_; }
  void Remove() override;

  // The bus name the item took; empty until it has one.
  const std::string& BusName() const { return bus_name_; }
  static constexpr const char* kItemPath = "/StatusNotifierItem";
  static constexpr const char* kMenuPath = "/MenuBar";

 private:
  static void OnMethod(GDBusConnection*, const char* sender, const char* path, const char* iface, const char* method,
                       GVariant* params, GDBusMethodInvocation* invocation, gpointer self);
  static GVariant* OnGetProperty(GDBusConnection*, const char* sender, const char* path, const char* iface,
                                 const char* property, GError** error, gpointer self);
  static void OnWatcherAppeared(GDBusConnection*, const char* name, const char* owner, gpointer self);
  static void OnWatcherVanished(GDBusConnection*, const char* name, gpointer self);
  static void OnWatcherSignal(GDBusConnection*, const char* sender, const char* path, const char* iface,
                              const char* signal, GVariant* params, gpointer self);

  // The end of a bus request that `Finish` completes.
  template <GDBusConnection* (*Finish)(GAsyncResult*, GError**)>
  static void OnBus(GObject*, GAsyncResult* result, gpointer self);
  void Connected(GDBusConnection* connection);
  void Register();
  void AskHost();
  GVariant* Layout() const;
  GVariant* ItemProperties(int id) const;
  GVariant* Pixmap() const;
  void Clicked(int id);

  std::string bus_address_;
  GDBusConnection* connection_ = nullptr;
  GCancellable* cancel_ = nullptr;
  std::string bus_name_;
  std::string tooltip_;
  std::vector<TrayMenuItem> menu_;
  // ARGB32 in network byte order, as the item's IconPixmap carries it.
  int icon_width_ = 0;
  int icon_height_ = 0;
  std::vector<unsigned char> icon_argb_;
  std::function<void()> activate_;
  bool shown_ = false;
  bool watcher_ = false;
  bool host_available_ = false;
  unsigned name_id_ = 0;
  unsigned watch_id_ = 0;
  unsigned item_reg_ = 0;
  unsigned menu_reg_ = 0;
  unsigned host_signal_ = 0;
  unsigned revision_ = 1;
  GDBusNodeInfo* item_info_ = nullptr;
  GDBusNodeInfo* menu_info_ = nullptr;
};

}  // namespace ZorvWeb::platform::gtk
