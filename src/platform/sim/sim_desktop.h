#pragma once
// The small desktop services without a desktop: each records what it was asked.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/autostart.h"
#include "platform/clipboard.h"
#include "platform/sound.h"
#include "platform/tray_icon.h"

namespace ZorvWeb::platform::sim {

class SimClipboard final : public Clipboard {
 public:
  void SetText(const std::string& value) override {
    text = value;
    image.clear();
  }
  bool SetImage(const std::vector<std::uint8_t>& bytes) override {
    if (bytes.empty()) return false;
    image = bytes;
    text.clear();
    return true;
  }
  bool HasImage() const override { return !image.empty(); }
  Task<std::vector<std::uint8_t>> ReadImage() override {
    ++image_reads;
    co_return fail_read ? std::vector<std::uint8_t>{} : image;
  }
  std::string text;
  int image_reads = 0;
  bool fail_read = false;  // fault switch: the picture cannot be read
  std::vector<std::uint8_t> image;
};

class SimSound final : public Sound {
 public:
  void Play(const std::string& path) override { played.push_back(path); }
  std::vector<std::string> played;
};

class SimAutostart final : public Autostart {
 public:
  bool Set(bool on, const std::string& executable) override {
    calls.push_back((on ? "on " : "off ") + executable);
    if (fail) return false;
    entry = on ? AutostartEntryText(executable) : "";
    return true;
  }
  bool IsSet() const override { return !entry.empty(); }
  std::vector<std::string> calls;
  std::string entry;
  bool fail = false;  // fault switch: the entry cannot be written
};

class SimTrayIcon final : public TrayIcon {
 public:
  void Show(const std::string& icon_path, const std::string& tip, std::vector<TrayMenuItem> items) override {
    icon = icon_path;
    tooltip = tip;
    menu = std::move(items);
    shown = true;
  }
  void OnActivate(std::function<void()> handler) override { activate = std::move(handler); }
  bool HostAvailable() const override { return shown && host; }
  void Remove() override { shown = false; }

  // The user picks the menu item with this label; false when there is none.
  bool Click(const std::string& label) {
    for (auto& item : menu) {
      if (item.label == label && item.on_click) {
        item.on_click();
        return true;
      }
    }
    return false;
  }
  std::string icon;
  std::string tooltip;
  std::vector<TrayMenuItem> menu;
  std::function<void()> activate;
  bool shown = false;
  bool host = true;  // fault switch: no tray host runs
};

}  // namespace ZorvWeb::platform::sim
