/*
 * Checks the translation of desktop key events into the key fields a web page sees, and the UTF-8
 * encoder for single code points. One table holds an input event and its expected output per row,
 * and one loop maps each input and compares the fields. The rows cover text keys, editing and
 * arrow keys, shortcuts, the keypad, a non-Latin layout and keys that are only partly known.
 */
#include "platform/web_view_keys.h"

#include <gtest/gtest.h>

namespace ZorvWeb::platform {
namespace {

struct KeyCase {
  const char* what;
  // The values stand in this order: keysym, character, X key code, modifiers, and true for a press
  // or false for a release.
  DesktopKey in;
  // A press that yields text is keyDown, a press without text is rawKeyDown, and a release is
  // keyUp.
  const char* type;
  const char* key;
  const char* code;
  // Shift and layout do not change it for letters and digits: Shift+1 gives the key "!" but stays
  // 49, and ф on the A key stays 65. The keypad key does change with Num Lock, from 97 to 35,
  // while its code stays Numpad1.
  int vk;
  // Empty for a release, for Ctrl shortcuts, and for keys such as Tab and Backspace, even where
  // the input carries a character.
  const char* text;
};

// X key codes of a PC keyboard (evdev + 8).
constexpr std::uint32_t kXA = 38, kXEnter = 36, kXBackspace = 22, kXTab = 23, kXLeft = 113, kXUp = 111,
                        kXRight = 114, kXDown = 116, kXC = 54, kXV = 55, kXX = 53, kXZ = 52, kX1 = 10,
                        kXSpace = 65, kXSlash = 61, kXKp1 = 87, kXEsc = 9, kXDelete = 119, kXF5 = 71;

TEST(DesktopKeys, MapToTheKeyCodeVirtualKeyAndTextAPageExpects) {
  // With no known X key code the character decides, so q still gives KeyQ and 81. If there is no
  // character either, the key is Unidentified, with an empty code and a virtual key of 0.
  const KeyCase cases[] = {
      {"a", {'a', 'a', kXA, 0, true}, "keyDown", "a", "KeyA", 65, "a"},
      {"Shift+a", {'A', 'A', kXA, kModShift, true}, "keyDown", "A", "KeyA", 65, "A"},
      {"a released", {'a', 'a', kXA, 0, false}, "keyUp", "a", "KeyA", 65, ""},
      {"Enter", {0xff0d, '\r', kXEnter, 0, true}, "keyDown", "Enter", "Enter", 13, "\r"},
      {"Backspace", {0xff08, 8, kXBackspace, 0, true}, "rawKeyDown", "Backspace", "Backspace", 8, ""},
      {"Tab", {0xff09, 9, kXTab, 0, true}, "rawKeyDown", "Tab", "Tab", 9, ""},
      {"Shift+Tab", {0xfe20, 0, kXTab, kModShift, true}, "rawKeyDown", "Tab", "Tab", 9, ""},
      {"Left", {0xff51, 0, kXLeft, 0, true}, "rawKeyDown", "ArrowLeft", "ArrowLeft", 37, ""},
      {"Up", {0xff52, 0, kXUp, 0, true}, "rawKeyDown", "ArrowUp", "ArrowUp", 38, ""},
      {"Right", {0xff53, 0, kXRight, 0, true}, "rawKeyDown", "ArrowRight", "ArrowRight", 39, ""},
      {"Down", {0xff54, 0, kXDown, 0, true}, "rawKeyDown", "ArrowDown", "ArrowDown", 40, ""},
      {"Escape", {0xff1b, 27, kXEsc, 0, true}, "rawKeyDown", "Escape", "Escape", 27, ""},
      {"Delete", {0xffff, 127, kXDelete, 0, true}, "rawKeyDown", "Delete", "Delete", 46, ""},
      {"F5", {0xffc2, 0, kXF5, 0, true}, "rawKeyDown", "F5", "F5", 116, ""},
      {"Ctrl+A", {'a', 'a', kXA, kModCtrl, true}, "rawKeyDown", "a", "KeyA", 65, ""},
      {"Ctrl+C", {'c', 'c', kXC, kModCtrl, true}, "rawKeyDown", "c", "KeyC", 67, ""},
      {"Ctrl+V", {'v', 'v', kXV, kModCtrl, true}, "rawKeyDown", "v", "KeyV", 86, ""},
      {"Ctrl+X", {'x', 'x', kXX, kModCtrl, true}, "rawKeyDown", "x", "KeyX", 88, ""},
      {"Ctrl+Z", {'z', 'z', kXZ, kModCtrl, true}, "rawKeyDown", "z", "KeyZ", 90, ""},
      {"Ctrl+Shift+Z", {'Z', 'Z', kXZ, kModCtrl | kModShift, true}, "rawKeyDown", "Z", "KeyZ", 90, ""},
      {"1", {'1', '1', kX1, 0, true}, "keyDown", "1", "Digit1", 49, "1"},
      {"Shift+1", {'!', '!', kX1, kModShift, true}, "keyDown", "!", "Digit1", 49, "!"},
      {"space", {' ', ' ', kXSpace, 0, true}, "keyDown", " ", "Space", 32, " "},
      {"?", {'?', '?', kXSlash, kModShift, true}, "keyDown", "?", "Slash", 191, "?"},
      {"keypad 1", {0xffb1, '1', kXKp1, 0, true}, "keyDown", "1", "Numpad1", 97, "1"},
      {"keypad End (Num Lock off)", {0xff9c, 0, kXKp1, 0, true}, "rawKeyDown", "End", "Numpad1", 35, ""},
      {"Cyrillic ф on the A key", {0x6c6, 0x444, kXA, 0, true}, "keyDown", "ф", "KeyA", 65, "ф"},
      {"unknown physical key", {'q', 'q', 0, 0, true}, "keyDown", "q", "KeyQ", 81, "q"},
      {"a keysym without a character", {0x1008ff13, 0, 0, 0, true}, "rawKeyDown", "Unidentified", "", 0, ""},
  };
  for (const auto& c : cases) {
    // Adds the row's label to a failure message, since all rows share the same checks.
    SCOPED_TRACE(c.what);
    KeyInput out = MapDesktopKey(c.in);
    EXPECT_EQ(out.type, c.type);
    EXPECT_EQ(out.key, c.key);
    EXPECT_EQ(out.code, c.code);
    EXPECT_EQ(out.windows_virtual_key_code, c.vk);
    EXPECT_EQ(out.text, c.text);
    // Modifiers must pass through unchanged, so they are compared with the input and need no
    // column.
    EXPECT_EQ(out.modifiers, c.in.modifiers);
  }
}

TEST(DesktopKeys, Utf8OfEncodesEveryPlaneAndRefusesSurrogates) {
  EXPECT_EQ(Utf8Of('a'), "a");
  EXPECT_EQ(Utf8Of(0xE9), "\xC3\xA9");
  EXPECT_EQ(Utf8Of(0x4F60), "你");
  // Four bytes carry 3 + 6 + 6 + 6 bits: 0x1F600 splits into 0, 0x1F, 0x18 and 0, which gives F0
  // 9F 98 80.
  EXPECT_EQ(Utf8Of(0x1F600), "\xF0\x9F\x98\x80");
  EXPECT_EQ(Utf8Of(0xD800), "");
  // One past the last Unicode code point, 0x10FFFF; like the surrogate above, it yields an empty
  // string.
  EXPECT_EQ(Utf8Of(0x110000), "");
}

}  // namespace
}  // namespace ZorvWeb::platform
