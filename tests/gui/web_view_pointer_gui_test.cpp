// The tab view's colour picker, touchpad scrolling and image saving with a real page.
#include <X11/keysym.h>

#include <filesystem>
#include <fstream>

#include "platform/gtk/gtk_web_view_popups.h"
#include "browser_fixture.h"
#include "web_view_gui_fixture.h"

using namespace std::chrono_literals;
using ZorvWeb::testing::Find;
using ZorvWeb::testing::HttpReply;
using ZorvWeb::testing::WebViewGuiTest;

namespace {

HttpReply Html(std::string body) { return {200, "text/html; charset=utf-8", std::move(body), {}}; }

const char* kStyle = "<style>html,body{margin:0;height:100%}</style>";

// A small PNG: 2x2 pixels.
std::string Png() {
  static const unsigned char bytes[] = {
      0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00, 0x00,
      0x02, 0x00, 0x00, 0x00, 0x02, 0x08, 0x02, 0x00, 0x00, 0x00, 0xfd, 0xd4, 0x9a, 0x73, 0x00, 0x00, 0x00, 0x10, 0x49,
      0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0xf8, 0xdf, 0xc0, 0x00, 0x44, 0x0c, 0x10, 0x0a, 0x00, 0x2d, 0xee, 0x05, 0xfd,
      0x8b, 0x3f, 0x6e, 0x84, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};
  return std::string(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

// The scroll controller a touchpad's events reach.
GtkEventController* ScrollController(Gtk::Widget& widget) {
  GListModel* list = gtk_widget_observe_controllers(widget.gobj());
  GtkEventController* found = nullptr;
  for (guint i = 0; i < g_list_model_get_n_items(list) && !found; ++i) {
    auto* c = GTK_EVENT_CONTROLLER(g_list_model_get_item(list, i));
    if (GTK_IS_EVENT_CONTROLLER_SCROLL(c)) found = c;
    g_object_unref(c);
  }
  g_object_unref(list);
  return found;
}

// The first shown widget of `type` in `widget` or below it (for GTK types gtkmm does not wrap).
GtkWidget* FindByType(GtkWidget* widget, GType type) {
  if (type && G_TYPE_CHECK_INSTANCE_TYPE(widget, type) && gtk_widget_get_mapped(widget)) return widget;
  for (GtkWidget* c = gtk_widget_get_first_child(widget); c; c = gtk_widget_get_next_sibling(c)) {
    if (auto* found = FindByType(c, type)) return found;
  }
  return nullptr;
}

Gtk::Button* FindButton(GtkWidget* widget, const std::string& label) {
  if (auto* b = dynamic_cast<Gtk::Button*>(Glib::wrap(widget)); b && b->get_label().raw() == label) return b;
  for (GtkWidget* c = gtk_widget_get_first_child(widget); c; c = gtk_widget_get_next_sibling(c)) {
    if (auto* found = FindButton(c, label)) return found;
  }
  return nullptr;
}

}  // namespace

TEST_F(WebViewGuiTest, AColourChosenInTheGtkChooserReachesTheFieldWithItsEvents) {
  Server().Route("/", Html(std::string(kStyle) +
                           "<input id=c type=color value='#ff0000' style='position:absolute;left:20px;top:20px;"
                           "width:120px;height:40px'>"
                           "<script>window.log=[];for(const t of ['input','change'])"
                           "c.addEventListener(t,()=>log.push(t+':'+c.value))</script>"));
  Open("/");
  Click(80, 40);
  ASSERT_TRUE(RunUntil([&] { return Widget().Popups().ActivePopover() != nullptr; }));
  auto* popover = Widget().Popups().ActivePopover();
  ASSERT_TRUE(RunUntil([&] { return popover->get_mapped(); }));
  GtkWidget* chooser_widget = FindByType(GTK_WIDGET(popover->gobj()), GTK_TYPE_COLOR_CHOOSER_WIDGET);
  ASSERT_TRUE(chooser_widget) << "a GTK colour chooser";
  GdkRGBA shown;
  gtk_color_chooser_get_rgba(GTK_COLOR_CHOOSER(chooser_widget), &shown);
  EXPECT_DOUBLE_EQ(shown.red, 1.0) << "it starts at the field's colour";
  EXPECT_DOUBLE_EQ(shown.green, 0.0);
  Pump(200ms);
  SaveScreen("colour-1-chooser");
  // A swatch of the palette, clicked as a user would, then OK.
  GtkWidget* swatch = FindByType(chooser_widget, g_type_from_name("GtkColorSwatch"));
  ASSERT_TRUE(swatch);
  ClickOn(*Glib::wrap(swatch));
  GdkRGBA picked;
  ASSERT_TRUE(RunUntil([&] {
    gtk_color_chooser_get_rgba(GTK_COLOR_CHOOSER(chooser_widget), &picked);
    return !(picked.red == 1.0 && picked.green == 0.0 && picked.blue == 0.0);
  }));
  auto byte = [](double v) { return static_cast<unsigned>(std::lround(v * 255)); };
  const unsigned picked_rgb = byte(picked.red) << 16 | byte(picked.green) << 8 | byte(picked.blue);
  char expected[8];
  std::snprintf(expected, sizeof expected, "#%06x", picked_rgb);
  auto* ok = FindButton(GTK_WIDGET(popover->gobj()), "确定");
  ASSERT_TRUE(ok);
  ClickOn(*ok);
  ASSERT_TRUE(WaitForPage("c.value", "\"" + std::string(expected) + "\""));
  EXPECT_EQ(Eval("log.join(' ')"),
            "\"input:" + std::string(expected) + " change:" + std::string(expected) + "\"");
  ASSERT_TRUE(RunUntil([&] { return Widget().Popups().ActivePopover() == nullptr; }));
  WaitForNewFrame();
  // Only the host's chooser opened: the browser's own is not drawn below the field.
  auto shot = Screenshot("colour-2-applied");
  EXPECT_TRUE(Near(PixelAt(shot, 100, 150), 0xffffff)) << std::hex << PixelAt(shot, 100, 150);
  EXPECT_TRUE(Near(PixelAt(shot, 80, 40), picked_rgb)) << "the field shows the colour chosen";

  // From the keyboard: Space on the focused field opens the same chooser.
  Tap(XK_space);
  ASSERT_TRUE(RunUntil([&] { return Widget().Popups().ActivePopover() != nullptr; }));
}

TEST_F(WebViewGuiTest, TouchpadScrollingMovesThePageByItsSmallSteps) {
  Server().Route("/", Html("<body style='margin:0'><div style='height:5000px;background:linear-gradient(#fff,#000)'>"
                           "</div></body>"));
  Open("/");
  MoveTo(400, 300);
  auto* scroll = ScrollController(Widget());
  ASSERT_TRUE(scroll);
  // On X11 a touchpad reports fractions of a wheel notch; twelve of a quarter make three notches.
  for (int i = 0; i < 12; ++i) {
    gboolean handled = FALSE;
    g_signal_emit_by_name(scroll, "scroll", 0.0, 0.25, &handled);
    EXPECT_TRUE(handled);
  }
  ASSERT_TRUE(WaitForPage("scrollY", "159")) << "3 x 53 CSS pixels";
  gboolean handled = FALSE;
  g_signal_emit_by_name(scroll, "scroll", 0.0, -0.5, &handled);
  ASSERT_TRUE(WaitForPage("scrollY", "133"));
  WaitForNewFrame();
  Screenshot("touchpad-scrolled");
}

// Save image on `src`, shown on the page: the one file it leaves in the download folder.
class SaveImageGuiTest : public WebViewGuiTest {
 protected:
  std::filesystem::path SaveImageOf(const std::string& src) {
    Server().Route("/pic.png", {200, "image/png", Png(), {}});
    Server().Route("/", Html(std::string(kStyle) + "<img id=i src='" + src +
                             "' style='position:absolute;left:0;top:0;width:200px;height:200px'>"));
    Open("/");
    EXPECT_TRUE(WaitForPage("i.complete && i.naturalWidth", "2"));
    Click(100, 100, 3);
    EXPECT_TRUE(RunUntil([&] { return Widget().Popups().ActivePopover() != nullptr; }));
    EXPECT_TRUE(RunUntil([&] { return Widget().Popups().ActivePopover()->get_mapped(); }));
    Pump(100ms);
    SaveScreen("save-image-menu");
    EXPECT_TRUE(Widget().Popups().ActivateMenuItem("save-image"));
    auto folder = Temp() / "Downloads";
    std::filesystem::path saved;
    EXPECT_TRUE(RunUntil([&] {
      std::error_code ec;
      for (const auto& e : std::filesystem::directory_iterator(folder, ec))
        if (Widget().Popups().DownloadNoticeText() == "已保存 " + e.path().filename().string()) saved = e.path();
      return !saved.empty();
    }));
    EXPECT_EQ(View().Source(), Server().Url("/")) << "the tab stays on its page";
    return saved;
  }
  static std::string Bytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
};

TEST_F(SaveImageGuiTest, AnImageOfThePagesOwnSiteIsSavedUnderItsName) {
  auto saved = SaveImageOf("/pic.png");
  EXPECT_EQ(saved.filename(), "pic.png");
  EXPECT_EQ(Bytes(saved), Png());
}

TEST_F(SaveImageGuiTest, AnImageFromAnotherSiteIsSavedTooNotOpened) {
  // A link with `download` would open it in the tab instead: that site is not the page's.
  auto saved = SaveImageOf("http://" + std::string(ZorvWeb::testing::kOtherSite) + ":" +
                           std::to_string(Server().Port()) + "/pic.png");
  EXPECT_EQ(saved.filename(), "pic.png");
  EXPECT_EQ(Bytes(saved), Png());
}

TEST_F(SaveImageGuiTest, AnImageWrittenInItsAddressIsSaved) {
  auto saved = SaveImageOf("data:image/png;base64," + Glib::Base64::encode(Png()));
  EXPECT_EQ(Bytes(saved), Png());
}
