// The toast and the settings window on a private display, driven as a user would, with a
// screenshot of each left in the build folder for a person to look at.
#include <gtest/gtest.h>
#include <gtkmm.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "app/favorites_clipboard.h"
#include "platform/gtk/ckwin_view.h"
#include "platform/gtk/gtk_clipboard.h"
#include "platform/gtk/gtk_dialogs.h"
#include "platform/gtk/scwin_view.h"
#include "platform/sim/sim_message_box.h"
#include "platform/gtk/gtk_dispatcher.h"
#include "platform/gtk/shez_title_view.h"
#include "platform/gtk/shezhi_view.h"
#include "platform/sim/sim_desktop.h"
#include "platform/sim/sim_processes.h"
#include "platform/sim/sim_shell.h"
#include "tool/tool.h"
#include "platform/gtk/window_e_view.h"
#include "app/gtk/notice_page.h"
#include "browser_fixture.h"
#include "platform/chromium/chromium_environment.h"
#include "test_http_server.h"
// Last: it brings Xlib, whose macros clash with the C++ headers above.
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

// One read of the clipboard, started by `read` and ended by `Finish`: `got` is what was read
// (null when nothing was) once `done`.
template <class T, T* (*Finish)(GdkClipboard*, GAsyncResult*, GError**)>
struct ClipboardRead {
  T* got = nullptr;
  bool done = false;
  void Start(GdkClipboard* board, void (*read)(GdkClipboard*, GCancellable*, GAsyncReadyCallback, gpointer)) {
    read(
        board, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer self) {
          auto* r = static_cast<ClipboardRead*>(self);
          r->got = Finish(GDK_CLIPBOARD(source), result, nullptr);
          r->done = true;
        },
        this);
  }
};

// The texts a widget shows now: its labels on screen, in order.
std::vector<std::string> ShownTexts(Gtk::Widget& widget) {
  std::vector<std::string> out;
  if (auto* label = dynamic_cast<Gtk::Label*>(&widget); label && label->get_mapped()) out.push_back(label->get_text());
  for (auto* child = widget.get_first_child(); child; child = child->get_next_sibling()) {
    for (auto& text : ShownTexts(*child)) out.push_back(std::move(text));
  }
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
  // Set before the view exists, so the three checks after its construction show that the controls
  // start from the model's values and not from a later change.
  mytool.mdWiewMode->Tcxx(true);
  mytool.mdWiewMode->Dssxc(30);
  mytool.mdWiewMode->Sytss("msg.wav");
  platform::gtk::ShezhiView view(mytool, sound, shell, autostart);
  EXPECT_TRUE(view.Get<Gtk::Switch>("Tcxx")->get_active());
  EXPECT_EQ(view.Get<Gtk::SpinButton>("Dssxc")->get_value_as_int(), 30);
  EXPECT_EQ(view.Get<Gtk::Entry>("Sytss")->get_text(), "msg.wav");

  view.host().Activate();
  // The version text is awaited because it may arrive in a later turn of the loop than the
  // activation.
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
  // An entry emits "activate" when Enter is pressed. The text set above is expected in the model
  // only after this signal.
  g_signal_emit_by_name(view.Get<Gtk::Entry>("Sytss")->gobj(), "activate");
  EXPECT_EQ(mytool.mdWiewMode->Sytss(), "ding.wav");
  // One switch has two effects to check: the model's flag and the autostart entry.
  view.Get<Gtk::Switch>("Kjqd")->set_active(true);
  EXPECT_TRUE(mytool.mdWiewMode->Kjqd());
  EXPECT_TRUE(autostart.IsSet());
  view.Get<Gtk::Switch>("center")->set_active(true);
  EXPECT_TRUE(mytool.CenterWindows);
  // Model to control.
  mytool.mdWiewMode->Syts(true);
  EXPECT_TRUE(view.Get<Gtk::Switch>("Syts")->get_active());

  view.window().activate_action("settings.test-sound");
  // The path joins the folder given to SetExeDir with the sound name just typed, so it also shows
  // that the action uses the current value and not the initial msg.wav.
  EXPECT_EQ(sound.played, std::vector<std::string>{app_dir.string() + "/Assets/img/ding.wav"});
  view.window().activate_action("settings.open-folder");
  EXPECT_EQ(shell.opened, std::vector<std::string>{app_dir.string() + "/Assets/img"});

  Pump(300ms);
  Screenshot(view.window(), "settings");

  view.window().close();  // the close box
  ASSERT_TRUE(RunUntil([&] { return !view.window().get_visible(); }));
  EXPECT_FALSE(view.host().IsClosed());
  // This is the DataFile chosen in SetUp. It is read once the window is hidden, and must already
  // hold the edited name.
  std::ifstream in(app_dir / "d.d");
  const std::string saved{std::istreambuf_iterator<char>(in), {}};
  EXPECT_NE(saved.find("\"Sytss\":\"ding.wav\""), std::string::npos) << saved;
  view.host().Activate();
  ASSERT_TRUE(RunUntil([&] { return view.window().get_visible(); }));
  // Unlike the close box, which left the host open for another Activate(), this call ends it.
  view.settings().CloseWindow(true);
  EXPECT_TRUE(view.host().IsClosed());
}

// A 3x2 picture as PNG bytes.
std::vector<std::uint8_t> SmallPng() {
  guchar pixels[3 * 2 * 4];
  for (std::size_t i = 0; i < sizeof pixels; ++i) pixels[i] = static_cast<guchar>(255 - i * 10);
  GBytes* raw = g_bytes_new(pixels, sizeof pixels);
  GdkTexture* source = gdk_memory_texture_new(3, 2, GDK_MEMORY_R8G8B8A8, raw, 12);
  g_bytes_unref(raw);
  GBytes* png = gdk_texture_save_to_png_bytes(source);
  g_object_unref(source);
  const auto* data = static_cast<const std::uint8_t*>(g_bytes_get_data(png, nullptr));
  std::vector<std::uint8_t> bytes(data, data + g_bytes_get_size(png));
  g_bytes_unref(png);
  return bytes;
}

TEST_F(WindowsGuiTest, ClipboardTakesTextAndPictures) {
  platform::gtk::GtkClipboard clipboard;
  GdkClipboard* board = gdk_display_get_clipboard(gdk_display_get_default());
  clipboard.SetText("收藏：https://zorv.example/item/1");
  ClipboardRead<char, gdk_clipboard_read_text_finish> text_read;
  text_read.Start(board, gdk_clipboard_read_text_async);
  ASSERT_TRUE(RunUntil([&] { return text_read.done; }));
  char* text = text_read.got;
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, "收藏：https://zorv.example/item/1");
  g_free(text);

  const std::vector<std::uint8_t> bytes = SmallPng();
  EXPECT_FALSE(clipboard.SetImage({'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'}));
  ASSERT_TRUE(clipboard.SetImage(bytes));
  ClipboardRead<GdkTexture, gdk_clipboard_read_texture_finish> texture_read;
  texture_read.Start(board, gdk_clipboard_read_texture_async);
  ASSERT_TRUE(RunUntil([&] { return texture_read.done; }));
  GdkTexture* got = texture_read.got;
  ASSERT_NE(got, nullptr);
  EXPECT_EQ(gdk_texture_get_width(got), 3);
  EXPECT_EQ(gdk_texture_get_height(got), 2);
  g_object_unref(got);
}

// The open toplevel dialog, if any.
Gtk::Dialog* OpenDialog() {
  auto windows = Gtk::Window::list_toplevels();
  for (auto* w : windows) {
    if (auto* d = dynamic_cast<Gtk::Dialog*>(w); d && d->get_visible()) return d;
  }
  return nullptr;
}

TEST_F(WindowsGuiTest, CookieWindowImportsSavesASetWithTheOverwriteQuestionAndHides) {
  platform::sim::SimMessageBox boxes;
  platform::gtk::GtkDialogs dialogs(dispatcher);
  mytool.services.message_box = &boxes;
  mytool.services.dialogs = &dialogs;
  std::vector<EdgeControlModelPtr> profiles;
  for (int i = 0; i < 3; ++i) {
    auto p = std::make_shared<EdgeControlModel>();
    p->Title("店铺" + std::to_string(i + 1));
    p->IsE(true);
    p->DCCKKEY("sid|token");
    profiles.push_back(p);
  }
  mytool.mdWiewMode->Items(MakeVector<EdgeControlModel>(profiles));
  const std::string list = R"([{"name":"sid","value":"a+b/c=","domain":".shop.test","path":"/","httpOnly":true,"secure":true}])";
  {
    platform::gtk::CKwinView view(mytool);
    view.ckwin().ShowForProfile(1);
    ASSERT_TRUE(RunUntil([&] { return view.window().get_visible(); }));
    EXPECT_EQ(view.window().get_title().raw(), "店铺2-导入导出");
    EXPECT_EQ(view.Get<Gtk::Entry>("NamesBox")->get_text(), "sid|token");
    view.Get<Gtk::TextView>("InputBox")->get_buffer()->set_text(list);
    view.window().activate_action("ck.import");
    ASSERT_TRUE(RunUntil([&] { return !boxes.Shown().empty(); }));
    EXPECT_EQ(profiles[1]->DRCK(), list);
    EXPECT_EQ(boxes.Shown()[0].text.rfind("导入成功！", 0), 0u);

    profiles[1]->DCCK(list);
    view.window().activate_action("ck.save-set");
    ASSERT_TRUE(RunUntil([&] { return mytool.mdWiewMode->CKItems()->Size() == 1; }));
    EXPECT_EQ(view.Get<Gtk::TextView>("OutputBox")->get_buffer()->get_text().raw(), list);
    Pump(300ms);
    Screenshot(view.window(), "cookie_window");

    // The same title again: the question, answered "是".
    profiles[1]->DCCK("[]");
    view.window().activate_action("ck.save-set");
    Gtk::Dialog* dialog = nullptr;
    ASSERT_TRUE(RunUntil([&] { return (dialog = OpenDialog()) != nullptr; }));
    EXPECT_EQ(dialog->get_title().raw(), "确认操作");
    EXPECT_EQ(dialog->get_transient_for(), &view.window());
    Pump(300ms);
    Screenshot(*dialog, "cookie_overwrite_question");
    dialog->response(1);  // the primary button, "是"
    ASSERT_TRUE(RunUntil([&] { return mytool.mdWiewMode->CKItems()->GetAt(0)->Name2() == "[]"; }));
    EXPECT_EQ(mytool.mdWiewMode->CKItems()->Size(), 1u);

    view.window().close();
    ASSERT_TRUE(RunUntil([&] { return !view.window().get_visible(); }));
    EXPECT_FALSE(view.host().IsClosed());
    view.ckwin().CloseWindow(true);
    EXPECT_TRUE(view.host().IsClosed());
  }
  mytool.services.message_box = nullptr;
  mytool.services.dialogs = nullptr;
}

TEST_F(WindowsGuiTest, FavouritesWindowTakesAPastedPictureAndCopiesItBackOut) {
  platform::sim::SimMessageBox boxes;
  mytool.services.message_box = &boxes;
  platform::gtk::GtkClipboard clipboard(&dispatcher);
  GdkClipboard* board = gdk_display_get_clipboard(gdk_display_get_default());
  const std::vector<std::uint8_t> png = SmallPng();
  {
    platform::gtk::SCwinView view(mytool, clipboard);
    view.scwin().Show();
    ASSERT_TRUE(RunUntil([&] { return view.window().get_visible(); }));

    // A text favourite first.
    view.Get<Gtk::Entry>("TitleBox")->set_text("问候");
    view.Get<Gtk::TextView>("ContentBox")->get_buffer()->set_text("亲，在的");
    view.window().activate_action("sc.add");
    ASSERT_EQ(mytool.mdWiewMode->SCItems()->Size(), 1u);
    EXPECT_EQ(mytool.mdWiewMode->SCItems()->GetAt(0)->Name2(), "亲，在的");
    EXPECT_EQ(view.Get<Gtk::Entry>("TitleBox")->get_text(), "");

    // The clipboard offers exactly these PNG bytes.
    GBytes* offered = g_bytes_new(png.data(), png.size());
    GdkContentProvider* provider = gdk_content_provider_new_for_bytes("image/png", offered);
    g_bytes_unref(offered);
    gdk_clipboard_set_content(board, provider);
    g_object_unref(provider);
    view.Get<Gtk::Entry>("TitleBox")->set_text("商品图");
    g_signal_emit_by_name(view.Get<Gtk::TextView>("ContentBox")->gobj(), "paste-clipboard");
    ASSERT_TRUE(RunUntil([&] { return !view.scwin().PendingImage().empty(); }));
    EXPECT_EQ(view.scwin().PastedImage(), png) << "the clipboard's bytes, not encoded again";
    EXPECT_TRUE(view.Get<Gtk::Widget>("picture_box")->get_visible());
    EXPECT_FALSE(view.Get<Gtk::Widget>("content_scroll")->get_visible());
    EXPECT_EQ(view.Get<Gtk::TextView>("ContentBox")->get_buffer()->get_text(), "") << "no text was pasted";
    Pump(300ms);
    Screenshot(view.window(), "favorites_picture_mode");
    view.window().activate_action("sc.add");
    ASSERT_EQ(mytool.mdWiewMode->SCItems()->Size(), 2u);
    const auto picture = mytool.mdWiewMode->SCItems()->GetAt(1);
    EXPECT_EQ(picture->Index(), 1);
    EXPECT_EQ(DecodeBase64Strict(picture->Name2()), png);
    EXPECT_FALSE(view.Get<Gtk::Widget>("picture_box")->get_visible());

    // Previewed from the list.
    auto* list = view.Get<Gtk::ListBox>("FavoritesList");
    ASSERT_NE(list->get_row_at_index(1), nullptr);
    list->select_row(*list->get_row_at_index(1));
    ASSERT_TRUE(RunUntil([&] { return view.Get<Gtk::Picture>("PreviewImage")->get_paintable() != nullptr; }));
    Pump(300ms);
    Screenshot(view.window(), "favorites_preview");

    // Copied back out as the main window's list does it.
    clipboard.SetText("something else");
    ASSERT_TRUE(CopyFavorite(mytool.mdWiewMode->SCItems(), 1, clipboard));
    ASSERT_TRUE(clipboard.HasImage());
    std::vector<std::uint8_t> back;
    bool read = false;
    [](platform::gtk::GtkClipboard& c, std::vector<std::uint8_t>& out, bool& done) -> platform::Task<void> {
      out = co_await c.ReadImage();
      done = true;
    }(clipboard, back, read).Detach();
    ASSERT_TRUE(RunUntil([&] { return read; }));
    GBytes* back_bytes = g_bytes_new(back.data(), back.size());
    GdkTexture* texture = gdk_texture_new_from_bytes(back_bytes, nullptr);
    g_bytes_unref(back_bytes);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(gdk_texture_get_width(texture), 3);
    EXPECT_EQ(gdk_texture_get_height(texture), 2);
    g_object_unref(texture);

    // A plain text paste stays a text paste.
    clipboard.SetText("纯文字");
    g_signal_emit_by_name(view.Get<Gtk::TextView>("ContentBox")->gobj(), "paste-clipboard");
    ASSERT_TRUE(RunUntil([&] { return view.scwin().ContentBox() == "纯文字"; }));
    EXPECT_FALSE(view.scwin().PictureMode());

    view.window().close();
    ASSERT_TRUE(RunUntil([&] { return !view.window().get_visible(); }));
    std::ifstream in(app_dir / "d.d");
    const std::string saved{std::istreambuf_iterator<char>(in), {}};
    EXPECT_NE(saved.find("商品图"), std::string::npos);
    view.scwin().CloseWindow(true);
  }
  mytool.services.message_box = nullptr;
}

TEST_F(WindowsGuiTest, ManagerWithAThousandProfilesScrollsAndEditsTheRowShown) {
  mytool.InitOptionLists();
  auto& items = *mytool.mdWiewMode->Items();
  for (int i = 0; i < 1000; ++i) {
    auto p = std::make_shared<EdgeControlModel>();
    p->Title("店铺" + std::to_string(i));
    p->Url("https://shop" + std::to_string(i) + ".test/");
    p->IsE(i % 3 == 0);
    p->Pt(mytool.mdWiewMode->PTItems()->GetAt(static_cast<std::size_t>(i) % mytool.mdWiewMode->PTItems()->Size()));
    items.Append(p);
  }
  mytool.EnsureProfiles();
  mytool.mdWiewMode->CKItems()->Append(DlistHstring::Make("老店", 0, "[]"));
  platform::sim::SimShell shell;
  platform::gtk::WindowEView view(mytool, shell);
  view.host().Activate();
  ASSERT_TRUE(RunUntil([&] { return view.window().get_mapped() && view.RowWidget<Gtk::Entry>(0, "Title"); }));
  Pump(300ms);
  EXPECT_EQ(std::string(view.RowWidget<Gtk::Entry>(0, "Title")->get_text()), "店铺0");
  // Widgets for what is on screen and the couple of hundred GTK keeps around it, not per profile.
  EXPECT_LT(view.RowWidgetCount(), 300u);
  // No cookie set chosen shows as an empty box, a chosen platform by its name.
  EXPECT_EQ(ShownTexts(*view.RowWidget<Gtk::DropDown>(0, "Ck")), std::vector<std::string>{""});
  EXPECT_EQ(ShownTexts(*view.RowWidget<Gtk::DropDown>(1, "Pt")),
            std::vector<std::string>{mytool.mdWiewMode->PTItems()->GetAt(1)->Name()});
  Screenshot(view.window(), "window_e_top");
  // The rest of the rows, further right.
  auto across = view.RowsScroll().get_hadjustment();
  ASSERT_GT(across->get_upper(), across->get_page_size());
  across->set_value(across->get_upper() - across->get_page_size());
  Pump(200ms);
  Screenshot(view.window(), "window_e_right");
  across->set_value(0);

  auto adjustment = view.RowsScroll().get_vadjustment();
  ASSERT_TRUE(RunUntil([&] { return adjustment->get_upper() > 10 * adjustment->get_page_size(); }));
  adjustment->set_value(adjustment->get_upper() - adjustment->get_page_size());
  ASSERT_TRUE(RunUntil([&] { return view.RowWidget<Gtk::Entry>(999, "Title") != nullptr; }));
  Pump(300ms);
  EXPECT_LT(view.RowWidgetCount(), 300u);
  auto* title = view.RowWidget<Gtk::Entry>(991, "Title");
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(std::string(title->get_text()), "店铺991");
  EXPECT_EQ(std::string(view.RowWidget<Gtk::Label>(991, "IndexS")->get_text()), "992");
  title->set_text("改过的店");
  // A message arriving for the profile while the user types leaves the typing alone.
  items.GetAt(991)->MsgC(1);
  EXPECT_EQ(std::string(title->get_text()), "改过的店");
  g_signal_emit_by_name(title->gobj(), "activate");  // Enter in the box
  auto* shown = view.RowWidget<Gtk::CheckButton>(991, "IsE");
  ASSERT_NE(shown, nullptr);
  EXPECT_FALSE(shown->get_active());
  shown->set_active(true);
  EXPECT_EQ(items.GetAt(991)->Title(), "改过的店");
  EXPECT_TRUE(items.GetAt(991)->IsE());
  EXPECT_EQ(items.GetAt(990)->Title(), "店铺990");
  EXPECT_FALSE(items.GetAt(992)->IsE());
  // A change in the model reaches the row on screen.
  items.GetAt(995)->Dlid("1.2.3.4|80| | ");
  EXPECT_EQ(std::string(view.RowWidget<Gtk::Entry>(995, "Dlid")->get_text()), "1.2.3.4|80| | ");
  Pump(200ms);
  Screenshot(view.window(), "window_e_end");

  // Back at the top the recycled rows show their own profiles, and the edit stays.
  adjustment->set_value(0);
  ASSERT_TRUE(RunUntil([&] { return view.RowWidget<Gtk::Entry>(0, "Title") != nullptr; }));
  Pump(200ms);
  EXPECT_EQ(std::string(view.RowWidget<Gtk::Entry>(0, "Title")->get_text()), "店铺0");
  EXPECT_EQ(view.RowWidget<Gtk::Entry>(991, "Title"), nullptr);
  EXPECT_EQ(items.GetAt(991)->Title(), "改过的店");
  view.manager().CloseWindow(true);
}

TEST_F(WindowsGuiTest, ManagerShowsTheNoticePageAndSendsItsLinksToTheDesktopBrowser) {
  testing::TestHttpServer server;
  server.Route("/notice.html", {200, "text/html; charset=utf-8",
                                "<body style='background:#ffd27f;font:20px sans-serif'><h3>公告：新版本已发布</h3>"
                                "<a id=out href='http://127.0.0.1:" + std::to_string(server.Port()) +
                                    "/elsewhere.html'>详情</a></body>",
                                {}});
  mytool.NoticeUrl = server.Url("/notice.html");
  platform::chromium::ChromiumLauncher launcher(dispatcher, testing::BrowserFixture::TestConfig());
  gtkapp::NoticePage notice(dispatcher, launcher);
  platform::sim::SimShell shell;
  WindowEHooks hooks;
  platform::gtk::WindowEView* shown = nullptr;
  hooks.make_notice_view = [&] {
    notice.Start((app_dir / "notice").string(), shown->NoticeSlot(), shown->manager());
  };
  {
    platform::gtk::WindowEView view(mytool, shell, std::move(hooks));
    shown = &view;
    view.host().Activate();
    ASSERT_TRUE(RunUntil([&] { return view.manager().NoticeView() != nullptr; }, 60s));
    auto* page = view.manager().NoticeView();
    ASSERT_TRUE(RunUntil([&] { return page->Source() == mytool.NoticeUrl; }, 30s));
    bool clicked = false;
    auto click = page->ExecuteScript("new Promise(r => { const t = setInterval(() => { const a = document.getElementById('out');"
                                     " if (a) { clearInterval(t); a.click(); r(true); } }, 50); })");
    ASSERT_TRUE(RunUntil([&] { clicked = click.Done(); return clicked && !shell.opened.empty(); }, 30s));
    EXPECT_EQ(shell.opened, std::vector<std::string>{server.Url("/elsewhere.html")});
    EXPECT_EQ(page->Source(), mytool.NoticeUrl);
    EXPECT_TRUE(server.RequestsFor("/elsewhere.html").empty());
    Pump(1500ms);  // a few frames of the page reach the widget
    Screenshot(view.window(), "window_e_notice");
    view.manager().CloseWindow(true);
    notice.Close();
  }
  Pump(500ms);
}

TEST_F(WindowsGuiTest, ManagerRowMenusChoicesAndCookieSetsActOnTheirProfiles) {
  mytool.InitOptionLists();
  auto& items = *mytool.mdWiewMode->Items();
  for (int i = 0; i < 6; ++i) {
    auto p = std::make_shared<EdgeControlModel>();
    p->Title("p" + std::to_string(i));
    items.Append(p);
  }
  mytool.EnsureProfiles();
  auto sets = MakeVector<Jctext>();
  for (const char* name : {"上新脚本", "客服脚本"}) {
    auto set = std::make_shared<Jctext>();
    set->JSName(name);
    sets->Append(set);
  }
  mytool.mdWiewMode->JctextItems(sets);
  platform::sim::SimShell shell;
  platform::gtk::WindowEView view(mytool, shell);
  view.host().Activate();
  ASSERT_TRUE(RunUntil([&] { return view.window().get_mapped() && view.RowWidget<Gtk::Entry>(5, "Title"); }));
  auto emit = [](Gtk::Widget* w, const char* signal) {
    ASSERT_NE(w, nullptr);
    g_signal_emit_by_name(w->gobj(), signal);
  };

  // Deleting the fourth row: the rows below show the profiles that moved up.
  emit(view.RowWidget<Gtk::Button>(3, "delete"), "clicked");
  ASSERT_TRUE(RunUntil([&] { return items.Size() == 5; }));
  ASSERT_TRUE(RunUntil([&] {
    auto* title = view.RowWidget<Gtk::Entry>(3, "Title");
    return title && std::string(title->get_text()) == "p4";
  }));
  EXPECT_EQ(std::string(view.RowWidget<Gtk::Label>(3, "IndexS")->get_text()), "4");
  EXPECT_EQ(view.RowWidget<Gtk::Entry>(5, "Title"), nullptr);
  emit(view.RowWidget<Gtk::Button>(0, "delete"), "clicked");
  Pump(100ms);
  EXPECT_EQ(items.Size(), 5u);

  // An option list writes the chosen entry into the profile's own.
  auto* platform_choice = view.RowWidget<Gtk::DropDown>(2, "Pt");
  ASSERT_NE(platform_choice, nullptr);
  platform_choice->set_selected(2);
  EXPECT_EQ(items.GetAt(2)->Pt()->Index(), 2);
  EXPECT_EQ(items.GetAt(2)->Pt()->Name(), mytool.mdWiewMode->PTItems()->GetAt(2)->Name());
  EXPECT_NE(items.GetAt(2)->Pt(), mytool.mdWiewMode->PTItems()->GetAt(2));

  // The script-set menu lists the sets when it opens; the choice shows on the button.
  auto* scripts = view.RowWidget<Gtk::MenuButton>(1, "scripts");
  ASSERT_NE(scripts, nullptr);
  auto* script_name = view.RowWidget<Gtk::Label>(1, "scripts_label");
  ASSERT_NE(script_name, nullptr);
  EXPECT_EQ(std::string(script_name->get_text()), kNoScriptName);
  scripts->popup();
  auto* box = view.RowWidget<Gtk::Box>(1, "scripts_box");
  ASSERT_TRUE(RunUntil([&] { return box->get_first_child() && box->get_first_child()->get_next_sibling(); }));
  auto across = view.RowsScroll().get_hadjustment();
  across->set_value(across->get_upper() - across->get_page_size());
  Pump(200ms);
  Screenshot(view.window(), "window_e_script_menu");
  Screenshot(*view.RowWidget<Gtk::Popover>(1, "scripts_popover"), "window_e_script_menu_open");
  across->set_value(0);
  emit(box->get_first_child()->get_next_sibling(), "clicked");
  EXPECT_EQ(items.GetAt(1)->JSName(), "客服脚本");
  EXPECT_EQ(std::string(script_name->get_text()), "客服脚本");

  // A cookie set added on the page becomes a choice of every row.
  view.Get<Gtk::Entry>("set_name")->set_text("老店");
  view.Get<Gtk::Entry>("set_text")->set_text("[]");
  emit(view.Get<Gtk::Button>("add_set"), "clicked");
  ASSERT_EQ(mytool.mdWiewMode->CKItems()->Size(), 1u);
  EXPECT_EQ(std::string(view.Get<Gtk::Entry>("set_name")->get_text()), "");
  auto* cookie_choice = view.RowWidget<Gtk::DropDown>(0, "Ck");
  ASSERT_EQ(cookie_choice->get_model()->get_n_items(), 1u);
  cookie_choice->set_selected(0);
  EXPECT_EQ(items.GetAt(0)->Ck(), mytool.mdWiewMode->CKItems()->GetAt(0));
  EXPECT_EQ(ShownTexts(*cookie_choice), std::vector<std::string>{"老店"});
  EXPECT_EQ(ShownTexts(*view.RowWidget<Gtk::DropDown>(1, "Ck")), std::vector<std::string>{""});

  // An integer box with bad text shows the stored value again.
  mytool.mdWiewMode->Width(320);
  auto* width = view.Get<Gtk::Entry>("Width");
  EXPECT_EQ(std::string(width->get_text()), "320");
  width->set_text("宽");
  emit(width, "activate");
  EXPECT_EQ(std::string(width->get_text()), "320");
  width->set_text("480");
  emit(width, "activate");
  EXPECT_EQ(mytool.mdWiewMode->Width(), 480);
  Pump(200ms);
  Screenshot(view.window(), "window_e_actions");

  // Ending the forwarders: the button is busy until the end is over, then the user is told.
  platform::sim::SimProcesses processes;
  platform::sim::SimMessageBox boxes;
  mytool.services.processes = &processes;
  mytool.services.message_box = &boxes;
  auto* kill = view.Get<Gtk::Button>("kill_forwarders");
  const std::string idle_label = kill->get_label();
  emit(kill, "clicked");
  EXPECT_FALSE(kill->get_sensitive());
  EXPECT_EQ(std::string(kill->get_label()), WindowE::kEndingForwarders);
  ASSERT_TRUE(RunUntil([&] { return !boxes.Shown().empty(); }));
  EXPECT_TRUE(kill->get_sensitive());
  EXPECT_EQ(std::string(kill->get_label()), idle_label);
  EXPECT_EQ(boxes.Shown()[0].text, WindowE::kNoForwarders);
  mytool.EndProxyWork();
  mytool.services.processes = nullptr;
  mytool.services.message_box = nullptr;
  view.manager().CloseWindow(true);
}

}  // namespace
}  // namespace ZorvWeb
