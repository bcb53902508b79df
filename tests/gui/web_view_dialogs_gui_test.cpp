// The tab view's alert and leave-page dialogs, the time pop-up, folder uploads and Ctrl+wheel
// zoom with a real page.
#include <X11/keysym.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/gtk/gtk_web_view_popups.h"
#include "browser_fixture.h"
#include "web_view_gui_fixture.h"

using namespace std::chrono_literals;
using ZorvWeb::testing::Find;
using ZorvWeb::testing::HtmlPage;
using ZorvWeb::testing::kFillStyle;
using ZorvWeb::testing::OpenFileChooser;
using ZorvWeb::testing::WebViewGuiTest;

namespace {

// The button of `window` that reads `label`.
Gtk::Button* ButtonLabelled(Gtk::Widget& window, const std::string& label) {
  if (auto* b = dynamic_cast<Gtk::Button*>(&window); b && b->get_label().raw() == label) return b;
  for (auto* c = window.get_first_child(); c; c = c->get_next_sibling()) {
    if (auto* found = ButtonLabelled(*c, label)) return found;
  }
  return nullptr;
}

// The text of the first label in `widget` or below it.
std::string FirstLabel(Gtk::Widget& widget) {
  if (auto* l = dynamic_cast<Gtk::Label*>(&widget)) return l->get_text().raw();
  for (auto* c = widget.get_first_child(); c; c = c->get_next_sibling()) {
    if (auto text = FirstLabel(*c); !text.empty()) return text;
  }
  return {};
}

}  // namespace

TEST_F(WebViewGuiTest, AnAlertWaitsForItsOkButtonOnTheTab) {
  Server().Route("/", HtmlPage(std::string(kFillStyle) +
                           "<button style='position:absolute;left:0;top:0;width:200px;height:50px' "
                           "onclick='alert(\"Stock is low\");window.after=1'>alert</button>"));
  Open("/");
  Click(100, 25);
  RunUntil([&] { return Widget().Popups().ActiveDialog() != nullptr; });
  Gtk::Window* dialog = Widget().Popups().ActiveDialog();
  RunUntil([&] { return dialog->get_mapped(); });
  EXPECT_EQ(dialog->get_title().raw(), "127.0.0.1:" + std::to_string(Server().Port()));
  EXPECT_EQ(FirstLabel(*dialog), "Stock is low");
  // An alert has one answer only.
  EXPECT_EQ(ButtonLabelled(*dialog, "取消"), nullptr);
  Gtk::Button* ok = ButtonLabelled(*dialog, "确定");
  ASSERT_NE(ok, nullptr);
  Pump(200ms);
  SaveScreen("dialog-3-alert");
  ClickOn(*ok);
  ASSERT_TRUE(WaitForPage("window.after", "1"));
  EXPECT_EQ(Widget().Popups().ActiveDialog(), nullptr);
}

TEST_F(WebViewGuiTest, LeavingAPageThatAsksIsStayedOrLeftAsTheUserAnswers) {
  Server().Route("/", HtmlPage(std::string(kFillStyle) +
                           "<a href='/next' style='position:absolute;left:0;top:0;width:200px;height:50px;"
                           "display:block'>next</a><input id=t style='position:absolute;top:100px'>"
                           "<script>onbeforeunload=e=>{e.preventDefault();e.returnValue=''}</script>"));
  Server().Route("/next", HtmlPage("<p>next page</p>"));
  Open("/");
  // The page may only ask once the user has done something in it.
  Click(100, 25);
  RunUntil([&] { return Widget().Popups().ActiveDialog() != nullptr; });
  Gtk::Window* dialog = Widget().Popups().ActiveDialog();
  RunUntil([&] { return dialog->get_mapped(); });
  EXPECT_EQ(dialog->get_title().raw(), "离开此网站？");
  Pump(200ms);
  SaveScreen("dialog-4-leave");
  Gtk::Button* stay = ButtonLabelled(*dialog, "留下");
  ASSERT_NE(stay, nullptr);
  ClickOn(*stay);
  RunUntil([&] { return Widget().Popups().ActiveDialog() == nullptr; });
  Pump(300ms);
  EXPECT_EQ(Eval("location.pathname"), "\"/\"");

  Click(100, 25);
  RunUntil([&] { return Widget().Popups().ActiveDialog() != nullptr; });
  dialog = Widget().Popups().ActiveDialog();
  RunUntil([&] { return dialog->get_mapped(); });
  Gtk::Button* leave = ButtonLabelled(*dialog, "离开");
  ASSERT_NE(leave, nullptr);
  ClickOn(*leave);
  ASSERT_TRUE(RunUntil([&] { return Widget().Popups().ActiveDialog() == nullptr; }));
  // Then the page is asked once the browser has reported the new document.
  RunUntil([&] { return View().Source().ends_with("/next"); });
  ASSERT_TRUE(WaitForPage("location.pathname", "\"/next\""));
}

TEST_F(WebViewGuiTest, ATimeTypedInItsPopUpSetsTheFieldWithItsEvents) {
  Server().Route("/", HtmlPage(std::string(kFillStyle) +
                           "<input id=m type=time value='09:30' style='position:absolute;left:20px;top:20px;"
                           "width:200px;height:30px'><script>window.log=[];for(const t of ['input','change'])"
                           "m.addEventListener(t,()=>log.push(t+':'+m.value))</script>"));
  Open("/");
  Click(100, 35);
  RunUntil([&] { return Widget().Popups().ActivePopover() != nullptr; });
  auto* entry = Find<Gtk::Entry>(GTK_WIDGET(Widget().Popups().ActivePopover()->gobj()));
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->get_text().raw(), "09:30");
  entry->set_text("17:45");
  Pump(200ms);
  SaveScreen("time-1-entry");
  // Enter in the box applies it, as the OK button does.
  entry->grab_focus();
  Tap(XK_Return);
  ASSERT_TRUE(WaitForPage("log.join(' ')", "\"input:17:45 change:17:45\""));
  RunUntil([&] { return Widget().Popups().ActivePopover() == nullptr; });
}

TEST_F(WebViewGuiTest, AFolderChosenInTheGtkChooserIsUploadedWithItsFiles) {
  Server().Route("/", HtmlPage(std::string(kFillStyle) +
                           "<input id=f type=file webkitdirectory style='position:absolute;left:0;top:0;"
                           "width:300px;height:60px'><script>f.onchange=async()=>{window.got=(await Promise.all("
                           "[...f.files].map(async x=>x.webkitRelativePath+'='+await x.text()))).sort().join(',')}"
                           "</script>"));
  auto folder = Temp() / "shop";
  std::filesystem::create_directories(folder / "photos");
  std::ofstream(folder / "list.txt") << "three items";
  std::ofstream(folder / "photos" / "a.txt") << "first photo";
  Open("/");
  Click(100, 30);
  GtkFileChooser* chooser = nullptr;
  RunUntil([&] { return (chooser = OpenFileChooser()) != nullptr; });
  ASSERT_NE(chooser, nullptr);
  EXPECT_EQ(gtk_file_chooser_get_action(chooser), GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER);
  EXPECT_FALSE(gtk_file_chooser_get_select_multiple(chooser));
  GFile* dir = g_file_new_for_path(folder.c_str());
  ASSERT_TRUE(gtk_file_chooser_set_file(chooser, dir, nullptr));
  g_object_unref(dir);
  Pump(500ms);
  SaveScreen("upload-2-folder");
  gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT);
  ASSERT_TRUE(WaitForPage("window.got", "\"shop/list.txt=three items,shop/photos/a.txt=first photo\""));
}

TEST_F(WebViewGuiTest, CtrlWheelZoomsByTheHostAndThePageNeverSeesIt) {
  Server().Route("/", HtmlPage("<body style='margin:0'><div style='height:5000px;background:linear-gradient(#fff,#000)'>"
                           "</div><script>window.wheels=0;onwheel=()=>{++window.wheels}</script></body>"));
  Open("/");
  MoveTo(400, 300);
  Key(XK_Control_L, true);
  Wheel(false, 1);
  Key(XK_Control_L, false);
  RunUntil([&] { return Widget().Zoom() > 1.0; });
  EXPECT_DOUBLE_EQ(Widget().Zoom(), 1.1);
  ASSERT_TRUE(WaitForPage("innerWidth", "727"));
  WaitForNewFrame();
  Screenshot("zoom-wheel");
  Key(XK_Control_L, true);
  Wheel(true, 2);
  Key(XK_Control_L, false);
  RunUntil([&] { return Widget().Zoom() < 1.0; });
  EXPECT_DOUBLE_EQ(Widget().Zoom(), 0.9);
  EXPECT_EQ(Eval("window.wheels"), "0");
  EXPECT_EQ(Eval("scrollY"), "0");
  // Without Ctrl the same wheel scrolls the page again.
  Wheel(true, 3);
  RunUntil([&] { return Eval("scrollY > 0") == "true"; });
  EXPECT_NE(Eval("window.wheels"), "0");
}
