// The toast and the settings window on a private display, driven as a user would, with a
// screenshot of each left in the build folder for a person to look at.
#include <gtest/gtest.h>
#include <gtkmm.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/gtk/gtk_clipboard.h"
#include "platform/gtk/gtk_dispatcher.h"
#include "platform/gtk/shez_title_view.h"
#include "platform/gtk/shezhi_view.h"
#include "platform/sim/sim_desktop.h"
#include "platform/sim/sim_shell.h"
#include "windows_gui_fixture.h"

using namespace std::chrono_literals;

namespace ZorvWeb {
namespace {

// The window manager's icon of a window, as width, height and the first pixel (ARGB).
std::vector<unsigned long> WmIcon(Gtk::Window& window) {
  GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window.gobj()));
  Display* dpy = gdk_x11_display_get_xdisplay(gdk_surface_get_display(surface));
  Atom type;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  std::vector<unsigned long> out;
  if (XGetWindowProperty(dpy, gdk_x11_surface_get_xid(surface), XInternAtom(dpy, "_NET_WM_ICON", False), 0, 3,
                         False, XA_CARDINAL, &type, &format, &count, &after, &data) == Success &&
      data && format == 32) {
    const auto* longs = reinterpret_cast<const unsigned long*>(data);
    // Xlib hands 32-bit items back as longs, sign-extended.
    for (unsigned long i = 0; i < count; ++i) out.push_back(longs[i] & 0xffffffffUL);
  }
  if (data) XFree(data);
  return out;
}

TEST_F(WindowsGuiTest, ToastAppearsBottomRightWithTheMessageAndGoesAfterFourSeconds) {
  {
    // A plain orange icon where the program keeps its icons.
    std::vector<guchar> pixels(16 * 16 * 4);
    for (std::size_t i = 0; i < pixels.size(); i += 4) {
      pixels[i] = 0xff;
      pixels[i + 1] = 0x80;
      pixels[i + 2] = 0x00;
      pixels[i + 3] = 0xff;
    }
    GBytes* raw = g_bytes_new(pixels.data(), pixels.size());
    GdkTexture* icon = gdk_memory_texture_new(16, 16, GDK_MEMORY_R8G8B8A8, raw, 64);
    g_bytes_unref(raw);
    std::filesystem::create_directories(app_dir / "Assets/img");
    ASSERT_TRUE(gdk_texture_save_to_png(icon, (app_dir / "Assets/img/chrome.ico").c_str()));
    g_object_unref(icon);
  }
  platform::gtk::ShezTitleView view(mytool);
  view.host().Activate();  // the first activation sets it up
  view.host().Hide();
  const platform::Rect area = view.host().WorkArea();
  ASSERT_GT(area.width, 0);
  mytool.LastAiMsg = "买家：这件衣服还在吗？";
  view.toast().Show();
  ASSERT_TRUE(RunUntil([&] { return view.window().get_mapped() && view.window().get_width() > 0; }));
  EXPECT_EQ(view.text().get_text(), "买家：这件衣服还在吗？");
  EXPECT_FALSE(view.window().get_decorated());
  ASSERT_TRUE(RunUntil([&] {
    return XPlace(view.window()) == platform::Rect{area.x + area.width - 260, area.y + area.height - 80, 260, 80};
  })) << XPlace(view.window()).x << "," << XPlace(view.window()).y;
  Pump(200ms);
  Screenshot(view.window(), "toast");
  EXPECT_EQ(WmIcon(view.window()), (std::vector<unsigned long>{48, 48, 0xffff8000}));
  EXPECT_TRUE(RunUntil([&] { return !view.window().get_visible(); }, 8s));
  EXPECT_FALSE(view.host().IsClosed());
}

TEST_F(WindowsGuiTest, SettingsBindTwoWayAndClosingHidesAndSaves) {
  platform::sim::SimSound sound;
  platform::sim::SimShell shell;
  platform::sim::SimAutostart autostart;
  mytool.mdWiewMode->Tcxx(true);
  mytool.mdWiewMode->Dssxc(30);
  mytool.mdWiewMode->Sytss("msg.wav");
  platform::gtk::ShezhiView view(mytool, sound, shell, autostart);
  EXPECT_TRUE(view.Get<Gtk::Switch>("Tcxx")->get_active());
  EXPECT_EQ(view.Get<Gtk::SpinButton>("Dssxc")->get_value_as_int(), 30);
  EXPECT_EQ(view.Get<Gtk::Entry>("Sytss")->get_text(), "msg.wav");

  view.host().Activate();
  ASSERT_TRUE(RunUntil([&] { return view.Get<Gtk::Label>("version")->get_text() == "11"; }));
  EXPECT_EQ(view.Get<Gtk::Label>("latest_version")->get_text(), "0");

  // Control to model.
  view.Get<Gtk::Switch>("Dssx")->set_active(true);
  EXPECT_TRUE(mytool.mdWiewMode->Dssx());
  view.Get<Gtk::SpinButton>("Dssxc")->set_value(5);  // under ten: kept out, shown again
  EXPECT_EQ(mytool.mdWiewMode->Dssxc(), 30);
  EXPECT_EQ(view.Get<Gtk::SpinButton>("Dssxc")->get_value_as_int(), 30);
  view.Get<Gtk::SpinButton>("Dssxc")->set_value(45);
  EXPECT_EQ(mytool.mdWiewMode->Dssxc(), 45);
  view.Get<Gtk::Entry>("Sytss")->set_text("ding.wav");
  g_signal_emit_by_name(view.Get<Gtk::Entry>("Sytss")->gobj(), "activate");
  EXPECT_EQ(mytool.mdWiewMode->Sytss(), "ding.wav");
  view.Get<Gtk::Switch>("Kjqd")->set_active(true);
  EXPECT_TRUE(mytool.mdWiewMode->Kjqd());
  EXPECT_TRUE(autostart.IsSet());
  view.Get<Gtk::Switch>("center")->set_active(true);
  EXPECT_TRUE(mytool.CenterWindows);
  // Model to control.
  mytool.mdWiewMode->Syts(true);
  EXPECT_TRUE(view.Get<Gtk::Switch>("Syts")->get_active());

  view.window().activate_action("settings.test-sound");
  EXPECT_EQ(sound.played, std::vector<std::string>{app_dir.string() + "/Assets/img/ding.wav"});
  view.window().activate_action("settings.open-folder");
  EXPECT_EQ(shell.opened, std::vector<std::string>{app_dir.string() + "/Assets/img"});

  Pump(300ms);
  Screenshot(view.window(), "settings");

  view.window().close();  // the close box
  ASSERT_TRUE(RunUntil([&] { return !view.window().get_visible(); }));
  EXPECT_FALSE(view.host().IsClosed());
  std::ifstream in(app_dir / "d.d");
  const std::string saved{std::istreambuf_iterator<char>(in), {}};
  EXPECT_NE(saved.find("\"Sytss\":\"ding.wav\""), std::string::npos) << saved;
  view.host().Activate();
  ASSERT_TRUE(RunUntil([&] { return view.window().get_visible(); }));
  view.settings().CloseWindow(true);
  EXPECT_TRUE(view.host().IsClosed());
}

TEST_F(WindowsGuiTest, ClipboardTakesTextAndPictures) {
  platform::gtk::GtkClipboard clipboard;
  GdkClipboard* board = gdk_display_get_clipboard(gdk_display_get_default());
  clipboard.SetText("收藏：https://zorv.example/item/1");
  char* text = nullptr;
  bool text_done = false;
  struct TextRead {
    char** out;
    bool* done;
  } text_read{&text, &text_done};
  gdk_clipboard_read_text_async(
      board, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto* r = static_cast<TextRead*>(data);
        *r->out = gdk_clipboard_read_text_finish(GDK_CLIPBOARD(source), result, nullptr);
        *r->done = true;
      },
      &text_read);
  ASSERT_TRUE(RunUntil([&] { return text_done; }));
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, "收藏：https://zorv.example/item/1");
  g_free(text);

  // A 3x2 picture as PNG bytes.
  guchar pixels[3 * 2 * 4];
  for (std::size_t i = 0; i < sizeof pixels; ++i) pixels[i] = static_cast<guchar>(i * 10);
  GBytes* raw = g_bytes_new(pixels, sizeof pixels);
  GdkTexture* source = gdk_memory_texture_new(3, 2, GDK_MEMORY_R8G8B8A8, raw, 12);
  g_bytes_unref(raw);
  GBytes* png = gdk_texture_save_to_png_bytes(source);
  g_object_unref(source);
  const auto* data = static_cast<const std::uint8_t*>(g_bytes_get_data(png, nullptr));
  const std::vector<std::uint8_t> bytes(data, data + g_bytes_get_size(png));
  g_bytes_unref(png);
  EXPECT_FALSE(clipboard.SetImage({'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'}));
  ASSERT_TRUE(clipboard.SetImage(bytes));
  GdkTexture* got = nullptr;
  bool texture_done = false;
  struct TextureRead {
    GdkTexture** out;
    bool* done;
  } texture_read{&got, &texture_done};
  gdk_clipboard_read_texture_async(
      board, nullptr,
      [](GObject* src, GAsyncResult* result, gpointer d) {
        auto* r = static_cast<TextureRead*>(d);
        *r->out = gdk_clipboard_read_texture_finish(GDK_CLIPBOARD(src), result, nullptr);
        *r->done = true;
      },
      &texture_read);
  ASSERT_TRUE(RunUntil([&] { return texture_done; }));
  ASSERT_NE(got, nullptr);
  EXPECT_EQ(gdk_texture_get_width(got), 3);
  EXPECT_EQ(gdk_texture_get_height(got), 2);
  g_object_unref(got);
}

}  // namespace
}  // namespace ZorvWeb
