#include "web_view_gui_fixture.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/XKBlib.h>
#include <X11/keysym.h>
#include <gdk/x11/gdkx.h>

#include <cstdlib>

#include "browser_fixture.h"
#include "support/gui_toolkit.h"

namespace ZorvWeb::testing {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

Display* XDisplayOfGdk() { return gdk_x11_display_get_xdisplay(gdk_display_get_default()); }

// An empty ZORV_SCREENSHOTS counts as unset. The error code overload keeps a failed create from
// throwing, so the path comes back either way.
fs::path ScreenshotFolder() {
  const char* dir = std::getenv("ZORV_SCREENSHOTS");
  fs::path out = dir && *dir ? fs::path(dir) : fs::temp_directory_path() / "zorv-tabview-screenshots";
  std::error_code ec;
  fs::create_directories(out, ec);
  return out;
}

}  // namespace

void WebViewGuiTest::SetUp() {
  ::setenv("GTK_IM_MODULE", "gtk-im-context-simple", 1);  // the same input method everywhere
  ::setenv("GSK_RENDERER", "cairo", 1);                  // screenshots without a GPU
  ASSERT_TRUE(InitToolkitForTest());
  if (!g_get_application_name()) g_set_application_name("ZorvWeb tab view tests");
  dispatcher_ = std::make_unique<platform::gtk::GtkDispatcher>();
  launcher_ = std::make_unique<platform::chromium::ChromiumLauncher>(*dispatcher_, BrowserFixture::TestConfig());
  scratch_.emplace("zorv-tabview-");
  temp_ = scratch_->path();
  platform::EnvironmentOptions options;
  options.user_data_folder = (temp_ / "profile").string();
  auto env = Await(launcher_->CreateEnvironment(options));
  ASSERT_TRUE(env) << env.ErrorText();
  env_ = env.Value();
  auto view = Await(env_->CreateView(platform::ViewPlacement::TabSlot));
  ASSERT_TRUE(view) << view.ErrorText();
  view_ = view.Value();
}

void WebViewGuiTest::TearDown() {
  if (window_) {
    window_->unset_child();
    window_->hide();
  }
  delete widget_;
  widget_ = nullptr;
  window_.reset();
  if (view_) view_->Close();
  view_.reset();
  if (env_) Await(env_->Close());
  env_.reset();
  scratch_.reset();
}

// The condition is tested before the clock, so one that already holds returns true without turning
// the loop. It runs outside any dispatch, so it may itself call Eval or Screenshot, which turn the
// loop again. Time spent inside the condition is noticed only once it returns.
bool WebViewGuiTest::RunUntil(const std::function<bool()>& done, std::chrono::seconds bound) {
  auto deadline = std::chrono::steady_clock::now() + bound;
  // A tick that wakes the loop, so the bound is looked at even when nothing happens.
  guint tick = g_timeout_add(20, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  bool ok = true;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) {
      ADD_FAILURE() << "timed out waiting";
      ok = false;
      break;
    }
    // TRUE blocks until some source is ready; the 20 ms tick limits how long that can take.
    g_main_context_iteration(nullptr, TRUE);
  }
  g_source_remove(tick);
  return ok;
}

// Reaching the moment `until` is the normal end. The 60 second bound means a longer pause would be
// reported as a timeout.
void WebViewGuiTest::Pump(std::chrono::milliseconds d) {
  auto until = std::chrono::steady_clock::now() + d;
  RunUntil([&] { return std::chrono::steady_clock::now() >= until; }, std::chrono::seconds(60));
}

// The handler is added before Navigate so that a quick completion can't be missed. It writes to a
// local by reference, so it is removed on both ways out. A timeout leaves the outcome empty, which
// counts as false.
bool WebViewGuiTest::NavigateAndWait(const std::string& url) {
  std::optional<bool> outcome;
  auto token = view_->NavigationCompleted().Add([&](const platform::NavigationCompletedArgs& a) { outcome = a.success; });
  auto started = view_->Navigate(url);
  if (!started) {
    view_->NavigationCompleted().Remove(token);
    ADD_FAILURE() << started.ErrorText();
    return false;
  }
  RunUntil([&] { return outcome.has_value(); });
  view_->NavigationCompleted().Remove(token);
  return outcome.value_or(false);
}

void WebViewGuiTest::Open(const std::string& path, int width, int height) {
  window_ = std::make_unique<Gtk::Window>();
  window_->set_decorated(false);
  window_->set_default_size(width, height);
  // Downloads land in the test's own folder unless the test chose one through Options() before
  // this call, because the widget gets its options when it is constructed.
  if (options_.download_folder.empty()) options_.download_folder = (temp_ / "Downloads").string();
  widget_ = new platform::gtk::GtkWebViewWidget(*dispatcher_, view_, options_);
  window_->set_child(*widget_);
  window_->present();
  ASSERT_TRUE(NavigateAndWait(server_.Url(path)));
  RunUntil([&] { return widget_->get_mapped() && widget_->get_width() == width; });
  // The page has the widget's size and a frame of that size is on screen.
  ASSERT_TRUE(WaitForPage("innerWidth", std::to_string(width)));
  RunUntil([&] { return widget_->FrameCssWidth() == width && widget_->FramesDrawn() > 0; });
  Display* d = XDisplayOfGdk();
  auto xid = gdk_x11_surface_get_xid(window_->get_surface()->gobj());
  // X sends key events to its focus window, so the focus is set by hand instead of relying on a
  // window manager. X refuses this for a window that isn't viewable, hence the wait for mapping
  // above.
  XSetInputFocus(d, xid, RevertToParent, CurrentTime);
  Sync();
  widget_->grab_focus();
}

// Failures come back as text starting with "<error: ", which is not valid JSON and so can't be
// mistaken for an answer.
std::string WebViewGuiTest::Eval(const std::string& script) {
  auto r = Await(view_->ExecuteScript(script));
  return r ? r.Value() : "<error: " + r.ErrorText() + ">";
}

// An error text simply fails the comparison and the script is tried again, which carries a test
// over a page change. The last answer is kept for the failure message.
bool WebViewGuiTest::WaitForPage(const std::string& script, const std::string& expected) {
  std::string last;
  auto deadline = std::chrono::steady_clock::now() + 30s;
  while (std::chrono::steady_clock::now() < deadline) {
    last = Eval(script);
    if (last == expected) return true;
    Pump(50ms);
  }
  ADD_FAILURE() << script << " gave " << last << ", not " << expected;
  return false;
}

void WebViewGuiTest::WaitForNewFrame() {
  bool drawn = false;
  auto token = widget_->FrameDrawn().Add([&] { drawn = true; });
  RunUntil([&] { return drawn; });
  widget_->FrameDrawn().Remove(token);
}

// XSync waits until the server has handled the queued requests; the short pump then lets GTK read
// the events they caused.
void WebViewGuiTest::Sync() {
  XSync(XDisplayOfGdk(), False);
  Pump(30ms);
}

void WebViewGuiTest::MoveTo(double x, double y) { MoveTo(*widget_, x, y); }

void WebViewGuiTest::MoveTo(Gtk::Widget& widget, double x, double y) {
  Display* d = XDisplayOfGdk();
  // The window or pop-over the widget is drawn in.
  auto* native = GTK_WIDGET(gtk_widget_get_native(widget.gobj()));
  ASSERT_TRUE(native);
  auto xid = gdk_x11_surface_get_xid(gtk_native_get_surface(GTK_NATIVE(native)));
  graphene_point_t in = GRAPHENE_POINT_INIT(static_cast<float>(x), static_cast<float>(y)), out;
  ASSERT_TRUE(gtk_widget_compute_point(widget.gobj(), native, &in, &out));
  double sx = 0, sy = 0;
  gtk_native_get_surface_transform(GTK_NATIVE(native), &sx, &sy);
  int rx = 0, ry = 0;
  ::Window child;
  XTranslateCoordinates(d, xid, DefaultRootWindow(d), static_cast<int>(out.x + sx), static_cast<int>(out.y + sy), &rx,
                        &ry, &child);
  XTestFakeMotionEvent(d, -1, rx, ry, CurrentTime);
  Sync();
}

void WebViewGuiTest::ClickOn(Gtk::Widget& widget) {
  // A button of a dialog that has just been mapped may not be laid out or drawn yet, and a
  // click then lands beside it (on a busy machine the dialog stayed open, holding the page).
  ASSERT_TRUE(RunUntil([&] { return widget.get_mapped() && widget.get_width() > 0 && widget.get_height() > 0; }));
  int ticks = 0;
  const guint tick = gtk_widget_add_tick_callback(
      widget.gobj(),
      [](GtkWidget*, GdkFrameClock*, gpointer data) -> gboolean {
        ++*static_cast<int*>(data);
        return G_SOURCE_CONTINUE;
      },
      &ticks, nullptr);
  // Two frames of its window: the first lays it out and draws it, the second follows that.
  const bool drawn = RunUntil([&] { return ticks >= 2; });
  gtk_widget_remove_tick_callback(widget.gobj(), tick);
  ASSERT_TRUE(drawn);
  MoveTo(widget, widget.get_width() / 2.0, widget.get_height() / 2.0);
  Press(1, 1);
}

void WebViewGuiTest::Click(double x, double y, unsigned button, int count) {
  MoveTo(x, y);
  Press(button, count);
}

void WebViewGuiTest::Press(unsigned button, int count) {
  Display* d = XDisplayOfGdk();
  for (int i = 0; i < count; ++i) {
    XTestFakeButtonEvent(d, button, True, CurrentTime);
    XTestFakeButtonEvent(d, button, False, CurrentTime);
  }
  Sync();
}

// X reports wheel notches as presses of button 4 (up) and 5 (down). They go to whatever is under
// the pointer, so call MoveTo first.
void WebViewGuiTest::Wheel(bool down, int notches) {
  Display* d = XDisplayOfGdk();
  for (int i = 0; i < notches; ++i) {
    XTestFakeButtonEvent(d, down ? 5 : 4, True, CurrentTime);
    XTestFakeButtonEvent(d, down ? 5 : 4, False, CurrentTime);
  }
  Sync();
}

void WebViewGuiTest::Key(unsigned keysym, bool press) {
  Display* d = XDisplayOfGdk();
  XTestFakeKeyEvent(d, XKeysymToKeycode(d, keysym), press, CurrentTime);
  XFlush(d);
}

void WebViewGuiTest::Tap(unsigned keysym, unsigned modifier_keysym) {
  if (modifier_keysym) Key(modifier_keysym, true);
  Key(keysym, true);
  Key(keysym, false);
  if (modifier_keysym) Key(modifier_keysym, false);
  Sync();
}

// Printable ASCII characters have keysyms equal to their codes, but a newline must become Return.
// For 'H' the key's unshifted level is 'h', which differs, so Shift is held; for 'i' it matches.
void WebViewGuiTest::TypeText(const std::string& ascii) {
  Display* d = XDisplayOfGdk();
  for (char c : ascii) {
    KeySym sym = c == ' ' ? XK_space : c == '\n' ? XK_Return : static_cast<KeySym>(static_cast<unsigned char>(c));
    KeyCode code = XKeysymToKeycode(d, sym);
    // A character on the key's shifted level needs Shift.
    bool shift = XkbKeycodeToKeysym(d, code, 0, 0) != sym;
    if (shift) Key(XK_Shift_L, true);
    XTestFakeKeyEvent(d, code, True, CurrentTime);
    XTestFakeKeyEvent(d, code, False, CurrentTime);
    if (shift) Key(XK_Shift_L, false);
  }
  Sync();
}

// The texture holds just the widget, one pixel per widget unit, while the PNG is the whole display
// taken by SaveScreen afterwards. A widget that draws nothing gives no render node and an empty
// texture, which PixelAt reads as 0.
Glib::RefPtr<Gdk::Texture> WebViewGuiTest::Screenshot(const std::string& name) {
  auto paintable = Gtk::WidgetPaintable::create(*widget_);
  int w = widget_->get_width(), h = widget_->get_height();
  GtkSnapshot* snapshot = gtk_snapshot_new();
  gdk_paintable_snapshot(GDK_PAINTABLE(paintable->gobj()), GDK_SNAPSHOT(snapshot), w, h);
  GskRenderNode* node = gtk_snapshot_free_to_node(snapshot);
  Glib::RefPtr<Gdk::Texture> texture;
  if (node) {
    GskRenderer* renderer = gtk_native_get_renderer(GTK_NATIVE(window_->gobj()));
    graphene_rect_t area = GRAPHENE_RECT_INIT(0, 0, static_cast<float>(w), static_cast<float>(h));
    texture = Glib::wrap(gsk_renderer_render_texture(renderer, node, &area));
    gsk_render_node_unref(node);
  }
  SaveScreen(name);
  return texture;
}

// A repeated name overwrites the file, so polling with one name leaves the last picture. The
// shifts take red from bits 16 to 23, green from 8 to 15 and blue from 0 to 7.
void WebViewGuiTest::SaveScreen(const std::string& name) {
  // The whole display, so pop-ups and dialogs (windows of their own) are in the picture.
  Sync();
  Display* d = XDisplayOfGdk();
  XWindowAttributes attributes;
  XGetWindowAttributes(d, DefaultRootWindow(d), &attributes);
  XImage* image = XGetImage(d, DefaultRootWindow(d), 0, 0, static_cast<unsigned>(attributes.width),
                            static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
  if (!image) return;
  const int w = image->width, h = image->height;
  std::vector<guchar> pixels(static_cast<std::size_t>(w) * h * 4);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      unsigned long p = XGetPixel(image, x, y);
      guchar* out = &pixels[(static_cast<std::size_t>(y) * w + x) * 4];
      out[0] = static_cast<guchar>((p >> 16) & 0xFF);
      out[1] = static_cast<guchar>((p >> 8) & 0xFF);
      out[2] = static_cast<guchar>(p & 0xFF);
      out[3] = 0xFF;
    }
  }
  XDestroyImage(image);
  // g_bytes_new copies the pixels, and the texture keeps its own reference to the bytes, so ours
  // can be dropped at once.
  GBytes* bytes = g_bytes_new(pixels.data(), pixels.size());
  GdkTexture* texture = gdk_memory_texture_new(w, h, GDK_MEMORY_R8G8B8A8, bytes, static_cast<gsize>(w) * 4);
  g_bytes_unref(bytes);
  auto file = ScreenshotFolder() / (name + ".png");
  gdk_texture_save_to_png(texture, file.c_str());
  g_object_unref(texture);
}

// The point must lie inside the texture. At width 800, pixel (500, 400) starts at byte (400 * 800
// + 500) * 4 = 1282000.
unsigned WebViewGuiTest::PixelAt(const Glib::RefPtr<Gdk::Texture>& texture, int x, int y) {
  if (!texture) return 0;
  int w = texture->get_width(), h = texture->get_height();
  std::vector<guchar> data(static_cast<std::size_t>(w) * h * 4);
  texture->download(data.data(), static_cast<gsize>(w) * 4);
  const guchar* p = &data[(static_cast<std::size_t>(y) * w + x) * 4];
  // Cairo's order on a little-endian machine: blue, green, red, alpha.
  return (unsigned(p[2]) << 16) | (unsigned(p[1]) << 8) | p[0];
}

// Each channel may differ by up to 24 either way. 0xd00000 and 0xc80503 differ by 8, 5 and 3 and
// match; 0xd00000 and 0x00c000 don't. The casts to int keep a negative difference from wrapping.
bool WebViewGuiTest::Near(unsigned a, unsigned b) {
  for (int shift = 0; shift < 24; shift += 8) {
    int d = static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF);
    if (d < -24 || d > 24) return false;
  }
  return true;
}

// The callback fires while RunUntil turns the loop and fills the local `text`. A read error
// becomes text too, so a caller that polls for some content just tries again.
std::string WebViewGuiTest::DesktopClipboardText() {
  auto clipboard = widget_->get_clipboard();
  std::optional<std::string> text;
  clipboard->read_text_async([&](Glib::RefPtr<Gio::AsyncResult>& result) {
    try {
      text = clipboard->read_text_finish(result).raw();
    } catch (const Glib::Error& e) {
      text = std::string("<error: ") + e.what() + ">";
    }
  });
  RunUntil([&] { return text.has_value(); });
  return text.value_or("");
}

GtkFileChooser* OpenFileChooser() {
  for (auto* w : Gtk::Window::list_toplevels()) {
    if (w->get_visible() && GTK_IS_FILE_CHOOSER(w->gobj())) return GTK_FILE_CHOOSER(w->gobj());
  }
  return nullptr;
}

}  // namespace ZorvWeb::testing
