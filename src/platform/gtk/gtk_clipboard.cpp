/*
 * Puts text or a decoded picture on the default display's clipboard, which is looked up afresh at
 * each call. With no display, text is dropped and SetImage returns false.
 */
#include "platform/gtk/gtk_clipboard.h"

#include <gdk/gdk.h>

namespace ZorvWeb::platform::gtk {
namespace {

GdkClipboard* DisplayClipboard() {
  GdkDisplay* display = gdk_display_get_default();
  return display ? gdk_display_get_clipboard(display) : nullptr;
}

}  // namespace

void GtkClipboard::SetText(const std::string& text) {
  if (GdkClipboard* clipboard = DisplayClipboard()) gdk_clipboard_set_text(clipboard, text.c_str());
}

bool GtkClipboard::SetImage(const std::vector<std::uint8_t>& bytes) {
  GdkClipboard* clipboard = DisplayClipboard();
  if (!clipboard || bytes.empty()) return false;
  GBytes* data = g_bytes_new(bytes.data(), bytes.size());
  GdkTexture* texture = gdk_texture_new_from_bytes(data, nullptr);
  // The texture takes what reference it needs, so ours goes at once, also when decoding failed.
  g_bytes_unref(data);
  if (!texture) return false;
  gdk_clipboard_set_texture(clipboard, texture);
  g_object_unref(texture);
  return true;
}

}  // namespace ZorvWeb::platform::gtk
