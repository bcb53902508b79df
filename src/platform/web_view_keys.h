#pragma once
// What a key press on the desktop means to a page: the DOM `key` and `code`, the Windows
// virtual key code Chromium expects, the modifiers and the text the key types. Portable:
// keys arrive as X keysyms (GDK's key values are the same numbers) and X key codes (evdev
// codes plus 8), so a unit test can check the table without a display.

#include <cstdint>
#include <string>

#include "platform/web_view_surface.h"

namespace ZorvWeb::platform {

struct DesktopKey {
  std::uint32_t keysym = 0;    // the layout's meaning of the key, with Shift applied
  std::uint32_t unicode = 0;   // the character the keysym stands for, 0 for none
  std::uint32_t x_keycode = 0; // the physical key; 0 when unknown
  int modifiers = 0;           // InputModifiers held while the key went down
  bool pressed = true;         // false for the release
};

// The key event to send. A printable key without Ctrl, Alt or Meta types its character
// ("keyDown" with text; Enter types "\r"); any other press is a "rawKeyDown"; a release is
// a "keyUp" without text. Keys the tables do not know keep the keysym's character as `key`
// ("Unidentified" when there is none).
KeyInput MapDesktopKey(const DesktopKey& key);

// The DOM `code` of a physical key (X key code); empty when unknown.
std::string CodeOfXKeycode(std::uint32_t x_keycode);

// UTF-8 of one code point; empty for none or an invalid one.
std::string Utf8Of(std::uint32_t code_point);

}  // namespace ZorvWeb::platform
