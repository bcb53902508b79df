/*
 * Turns a desktop key event into the key event a page gets, using constant tables and no state.
 * MapDesktopKey looks the keysym up among the named keys, then the keypad keys, and otherwise
 * works from the character. The physical key code then overrides the DOM code found so far and can
 * supply a missing virtual key. Only at the end do press or release and the modifiers decide the
 * event type and whether text goes along.
 */
#include "platform/web_view_keys.h"

#include <array>
#include <string_view>

namespace ZorvWeb::platform {
namespace {

// One row gives all the values for a keysym. Its code is what remains when the physical key is
// unknown; otherwise MapDesktopKey replaces it. Left and right Shift share a virtual key and
// differ only in code.
struct NamedKey {
  std::uint32_t keysym;
  std::string_view key;
  std::string_view code;
  int vk;
};

// Keys whose meaning does not depend on the layout (X keysyms from keysymdef.h).
constexpr NamedKey kNamedKeys[] = {
    {0xff0d, "Enter", "Enter", 0x0D},          {0xff8d, "Enter", "NumpadEnter", 0x0D},
    {0xff08, "Backspace", "Backspace", 0x08},  {0xff09, "Tab", "Tab", 0x09},
    {0xfe20, "Tab", "Tab", 0x09},              {0xff1b, "Escape", "Escape", 0x1B},
    {0xffff, "Delete", "Delete", 0x2E},        {0xff9f, "Delete", "NumpadDecimal", 0x2E},
    {0xff63, "Insert", "Insert", 0x2D},        {0xff50, "Home", "Home", 0x24},
    {0xff57, "End", "End", 0x23},              {0xff55, "PageUp", "PageUp", 0x21},
    {0xff56, "PageDown", "PageDown", 0x22},    {0xff51, "ArrowLeft", "ArrowLeft", 0x25},
    {0xff52, "ArrowUp", "ArrowUp", 0x26},      {0xff53, "ArrowRight", "ArrowRight", 0x27},
    {0xff54, "ArrowDown", "ArrowDown", 0x28},  {0xff95, "Home", "Numpad7", 0x24},
    {0xff96, "ArrowLeft", "Numpad4", 0x25},    {0xff97, "ArrowUp", "Numpad8", 0x26},
    {0xff98, "ArrowRight", "Numpad6", 0x27},   {0xff99, "ArrowDown", "Numpad2", 0x28},
    {0xff9a, "PageUp", "Numpad9", 0x21},       {0xff9b, "PageDown", "Numpad3", 0x22},
    {0xff9c, "End", "Numpad1", 0x23},          {0xff9e, "Insert", "Numpad0", 0x2D},
    {0xffe1, "Shift", "ShiftLeft", 0x10},      {0xffe2, "Shift", "ShiftRight", 0x10},
    {0xffe3, "Control", "ControlLeft", 0x11},  {0xffe4, "Control", "ControlRight", 0x11},
    {0xffe9, "Alt", "AltLeft", 0x12},          {0xffea, "Alt", "AltRight", 0x12},
    {0xfe03, "AltGraph", "AltRight", 0x12},    {0xffe7, "Meta", "MetaLeft", 0x5B},
    {0xffe8, "Meta", "MetaRight", 0x5C},       {0xffeb, "Meta", "MetaLeft", 0x5B},
    {0xffec, "Meta", "MetaRight", 0x5C},       {0xffe5, "CapsLock", "CapsLock", 0x14},
    {0xff7f, "NumLock", "NumLock", 0x90},      {0xff14, "ScrollLock", "ScrollLock", 0x91},
    {0xff13, "Pause", "Pause", 0x13},          {0xff61, "PrintScreen", "PrintScreen", 0x2C},
    {0xff67, "ContextMenu", "ContextMenu", 0x5D},
    {0xffbe, "F1", "F1", 0x70},                {0xffbf, "F2", "F2", 0x71},
    {0xffc0, "F3", "F3", 0x72},                {0xffc1, "F4", "F4", 0x73},
    {0xffc2, "F5", "F5", 0x74},                {0xffc3, "F6", "F6", 0x75},
    {0xffc4, "F7", "F7", 0x76},                {0xffc5, "F8", "F8", 0x77},
    {0xffc6, "F9", "F9", 0x78},                {0xffc7, "F10", "F10", 0x79},
    {0xffc8, "F11", "F11", 0x7A},              {0xffc9, "F12", "F12", 0x7B},
};

// Keypad keys that type a character.
struct PadKey {
  std::uint32_t keysym;
  char ch;
  std::string_view code;
  int vk;
};
// The same physical keys appear in kNamedKeys under other keysyms, for when they move the caret
// instead of typing. Keypad 7 is 0xffb7 here with virtual key 0x67, but 0xff95 there as Home with
// 0x24.
constexpr PadKey kPadKeys[] = {
    {0xffb0, '0', "Numpad0", 0x60}, {0xffb1, '1', "Numpad1", 0x61}, {0xffb2, '2', "Numpad2", 0x62},
    {0xffb3, '3', "Numpad3", 0x63}, {0xffb4, '4', "Numpad4", 0x64}, {0xffb5, '5', "Numpad5", 0x65},
    {0xffb6, '6', "Numpad6", 0x66}, {0xffb7, '7', "Numpad7", 0x67}, {0xffb8, '8', "Numpad8", 0x68},
    {0xffb9, '9', "Numpad9", 0x69}, {0xffaa, '*', "NumpadMultiply", 0x6A}, {0xffab, '+', "NumpadAdd", 0x6B},
    {0xffad, '-', "NumpadSubtract", 0x6D}, {0xffae, '.', "NumpadDecimal", 0x6E},
    {0xffaf, '/', "NumpadDivide", 0x6F},
};

// The US layout's printable keys: what each character's key is called and its virtual key.
struct PrintableKey {
  char plain;
  char shifted;
  std::string_view code;
  int vk;
};
// Searched in two ways: by either character in MapDesktopKey, and by code in VkOfCode. Digits and
// the space are therefore listed too, while letters are computed in both places.
constexpr PrintableKey kPunctuation[] = {
    {'`', '~', "Backquote", 0xC0},   {'-', '_', "Minus", 0xBD},        {'=', '+', "Equal", 0xBB},
    {'[', '{', "BracketLeft", 0xDB}, {']', '}', "BracketRight", 0xDD}, {'\\', '|', "Backslash", 0xDC},
    {';', ':', "Semicolon", 0xBA},   {'\'', '"', "Quote", 0xDE},       {',', '<', "Comma", 0xBC},
    {'.', '>', "Period", 0xBE},      {'/', '?', "Slash", 0xBF},        {' ', ' ', "Space", 0x20},
    {'1', '!', "Digit1", 0x31},      {'2', '@', "Digit2", 0x32},       {'3', '#', "Digit3", 0x33},
    {'4', '$', "Digit4", 0x34},      {'5', '%', "Digit5", 0x35},       {'6', '^', "Digit6", 0x36},
    {'7', '&', "Digit7", 0x37},      {'8', '*', "Digit8", 0x38},       {'9', '(', "Digit9", 0x39},
    {'0', ')', "Digit0", 0x30},
};

// X key codes (evdev + 8) of a standard PC keyboard, from 9 (Escape) on; empty where unused.
constexpr std::array<std::string_view, 128> kXCodes = [] {
  // Value-initialised, so each slot not filled below stays an empty view, which callers read as an
  // unknown key.
  std::array<std::string_view, 128> t{};
  const std::string_view row[] = {
      "Escape", "Digit1", "Digit2", "Digit3", "Digit4", "Digit5", "Digit6", "Digit7", "Digit8", "Digit9",
      "Digit0", "Minus", "Equal", "Backspace", "Tab", "KeyQ", "KeyW", "KeyE", "KeyR", "KeyT", "KeyY", "KeyU",
      "KeyI", "KeyO", "KeyP", "BracketLeft", "BracketRight", "Enter", "ControlLeft", "KeyA", "KeyS", "KeyD",
      "KeyF", "KeyG", "KeyH", "KeyJ", "KeyK", "KeyL", "Semicolon", "Quote", "Backquote", "ShiftLeft",
      "Backslash", "KeyZ", "KeyX", "KeyC", "KeyV", "KeyB", "KeyN", "KeyM", "Comma", "Period", "Slash",
      "ShiftRight", "NumpadMultiply", "AltLeft", "Space", "CapsLock", "F1", "F2", "F3", "F4", "F5", "F6",
      "F7", "F8", "F9", "F10", "NumLock", "ScrollLock", "Numpad7", "Numpad8", "Numpad9", "NumpadSubtract",
      "Numpad4", "Numpad5", "Numpad6", "NumpadAdd", "Numpad1", "Numpad2", "Numpad3", "Numpad0",
      "NumpadDecimal"};
  // The names go into consecutive slots, from 9 for Escape to 91 for NumpadDecimal. Adding or
  // dropping a name in the middle would shift every later key, so codes after the gap are set one
  // by one.
  std::size_t i = 9;
  for (auto name : row) t[i++] = name;
  t[94] = "IntlBackslash";
  t[95] = "F11";
  t[96] = "F12";
  t[104] = "NumpadEnter";
  t[105] = "ControlRight";
  t[106] = "NumpadDivide";
  t[107] = "PrintScreen";
  t[108] = "AltRight";
  t[110] = "Home";
  t[111] = "ArrowUp";
  t[112] = "PageUp";
  t[113] = "ArrowLeft";
  t[114] = "ArrowRight";
  t[115] = "End";
  t[116] = "ArrowDown";
  t[117] = "PageDown";
  t[118] = "Insert";
  t[119] = "Delete";
  // Index 127 is the last slot; a higher key code needs a larger array.
  t[127] = "Pause";
  return t;
}();

// The virtual key of a physical key that types a character (for layouts that are not US).
int VkOfCode(std::string_view code) {
  // A letter's virtual key is its upper-case ASCII value, so "KeyA" gives 65.
  if (code.size() == 4 && code.substr(0, 3) == "Key") return code[3];
  for (const auto& p : kPunctuation)
    if (p.code == code) return p.vk;
  // Codes outside the table, such as "IntlBackslash", get 0, which leaves the virtual key unset.
  return 0;
}

}  // namespace

std::string Utf8Of(std::uint32_t cp) {
  std::string out;
  // Surrogates are halves of UTF-16 pairs and have no UTF-8 form of their own; zero means no
  // character.
  if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return out;
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    // Two bytes: U+00E9 gives 0xC3 0xA9, the upper bits in the first byte and the low six in the
    // second.
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    // Three bytes: U+20AC gives 0xE2 0x82 0xAC.
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
  return out;
}

std::string CodeOfXKeycode(std::uint32_t x_keycode) {
  // The size check comes first because the key code is used directly as an index.
  return x_keycode < kXCodes.size() ? std::string(kXCodes[x_keycode]) : std::string();
}

KeyInput MapDesktopKey(const DesktopKey& k) {
  KeyInput out;
  out.modifiers = k.modifiers;
  std::string physical = CodeOfXKeycode(k.x_keycode);
  // Whether the key types, and what, is kept apart from the result until the end, since a release
  // or a held Ctrl, Alt or Meta must send no text.
  bool types = false;
  std::string text;
  bool found = false;
  for (const auto& n : kNamedKeys) {
    if (n.keysym != k.keysym) continue;
    out.key = std::string(n.key);
    out.code = std::string(n.code);
    out.windows_virtual_key_code = n.vk;
    // Both Enter keys match by name. The other named keys, Tab and Backspace included, type
    // nothing and go out as raw presses.
    if (n.key == "Enter") {
      types = true;
      text = "\r";
    }
    found = true;
    break;
  }
  if (!found) {
    for (const auto& p : kPadKeys) {
      if (p.keysym != k.keysym) continue;
      // The character serves as both key and text, so keypad 7 gives "7" for each.
      out.key = std::string(1, p.ch);
      out.code = std::string(p.code);
      out.windows_virtual_key_code = p.vk;
      text = out.key;
      types = true;
      found = true;
      break;
    }
  }
  if (!found) {
    std::uint32_t ch = k.unicode;
    if (ch >= 'a' && ch <= 'z') {
      // Both cases of a letter share one code and virtual key: 'a' (97) less 32 is 'A' (65),
      // giving "KeyA" and 65. The key value set below keeps the case.
      out.code = std::string("Key") + static_cast<char>(ch - 32);
      out.windows_virtual_key_code = static_cast<int>(ch - 32);
    } else if (ch >= 'A' && ch <= 'Z') {
      out.code = std::string("Key") + static_cast<char>(ch);
      out.windows_virtual_key_code = static_cast<int>(ch);
    } else {
      for (const auto& p : kPunctuation) {
        // Either character finds the key, so '1' and '!' both give "Digit1" and 0x31. A character
        // not listed leaves the code empty and the virtual key 0 for the physical key to fill in.
        if (static_cast<std::uint32_t>(p.plain) == ch || static_cast<std::uint32_t>(p.shifted) == ch) {
          out.code = std::string(p.code);
          out.windows_virtual_key_code = p.vk;
          break;
        }
      }
    }
    out.key = ch >= 0x20 && ch != 0x7F ? Utf8Of(ch) : std::string();
    if (out.key.empty()) out.key = "Unidentified";
    // Control characters and DEL type nothing, so their press becomes a raw one.
    types = ch >= 0x20 && ch != 0x7F;
    text = out.key;
  }
  // The physical key decides `code` where it is known (a letter on another layout, a keypad
  // key with Num Lock off), and gives other layouts' letters their key's virtual code.
  if (!physical.empty()) {
    out.code = physical;
    // A virtual key already found from the character stays. On a French layout the key at code 24
    // types 'a': code becomes "KeyQ" but the virtual key remains 65. A Cyrillic letter at code 38
    // has none yet and takes 65 from "KeyA".
    if (out.windows_virtual_key_code == 0) out.windows_virtual_key_code = VkOfCode(physical);
  }
  // A release keeps the key, code, virtual key and modifiers worked out above, and leaves before
  // any text is set.
  if (!k.pressed) {
    out.type = "keyUp";
    return out;
  }
  // Shift is left out because the keysym already has it applied: Shift+A still types "A", while
  // Ctrl+C goes out as a raw press with key "c" and no text.
  bool command = (k.modifiers & (kModCtrl | kModAlt | kModMeta)) != 0;
  if (types && !command) {
    out.type = "keyDown";
    out.text = text;
  } else {
    out.type = "rawKeyDown";
  }
  return out;
}

}  // namespace ZorvWeb::platform
