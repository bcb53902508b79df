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

namespace ZorvWeb::platform::gtk {
namespace {

constexpr const char* kPng = "image/png";

// One read in flight: the answer goes to the promise, on the main loop.
struct ImageRead {
  Promise<std::vector<std::uint8_t>> done;
  GOutputStream* sink = nullptr;
};

void Finish(ImageRead* read, std::vector<std::uint8_t> bytes) {
  read->done.Set(std::move(bytes));
  if (read->sink) g_object_unref(read->sink);
  delete read;
}

void Spliced(GObject* source, GAsyncResult* result, gpointer data) {
  auto* read = static_cast<ImageRead*>(data);
  GError* error = nullptr;
  const gssize n = g_output_stream_splice_finish(G_OUTPUT_STREAM(source), result, &error);
  std::vector<std::uint8_t> bytes;
  if (n >= 0 && error == nullptr) {
    auto* memory = G_MEMORY_OUTPUT_STREAM(read->sink);
    const auto size = g_memory_output_stream_get_data_size(memory);
    const auto* p = static_cast<const std::uint8_t*>(g_memory_output_stream_get_data(memory));
    if (p && size <= Clipboard::kMaxImageBytes) bytes.assign(p, p + size);
  }
  if (error) g_error_free(error);
  Finish(read, std::move(bytes));
}

void Opened(GObject* source, GAsyncResult* result, gpointer data) {
  auto* read = static_cast<ImageRead*>(data);
  GError* error = nullptr;
  GInputStream* stream = gdk_clipboard_read_finish(GDK_CLIPBOARD(source), result, nullptr, &error);
  if (!stream) {
    if (error) g_error_free(error);
    Finish(read, {});
    return;
  }
  read->sink = g_memory_output_stream_new(nullptr, 0, g_realloc, g_free);
  g_output_stream_splice_async(read->sink, stream,
                               static_cast<GOutputStreamSpliceFlags>(G_OUTPUT_STREAM_SPLICE_CLOSE_SOURCE |
                                                                     G_OUTPUT_STREAM_SPLICE_CLOSE_TARGET),
                               G_PRIORITY_DEFAULT, nullptr, Spliced, read);
  g_object_unref(stream);
}

}  // namespace

bool GtkClipboard::HasImage() const {
  GdkClipboard* clipboard = DisplayClipboard();
  if (!clipboard) return false;
  GdkContentFormats* formats = gdk_clipboard_get_formats(clipboard);
  return formats && (gdk_content_formats_contain_mime_type(formats, kPng) ||
                     gdk_content_formats_contain_gtype(formats, GDK_TYPE_TEXTURE));
}

Task<std::vector<std::uint8_t>> GtkClipboard::ReadImage() {
  GdkClipboard* clipboard = DisplayClipboard();
  if (!clipboard || !dispatcher_) co_return std::vector<std::uint8_t>{};
  auto* read = new ImageRead{Promise<std::vector<std::uint8_t>>(*dispatcher_), nullptr};
  auto future = read->done.GetFuture();
  static const char* kTypes[] = {kPng, nullptr};
  gdk_clipboard_read_async(clipboard, kTypes, G_PRIORITY_DEFAULT, nullptr, Opened, read);
  co_return co_await future;
}

}  // namespace ZorvWeb::platform::gtk
