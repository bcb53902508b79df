// The tab view with a real page: what a user does in a browser window, done through real X
// input on a private display, checked in the page and on screen.
#include <X11/keysym.h>

#include <fstream>

#include "platform/gtk/gtk_web_view_popups.h"
#include "web_view_gui_fixture.h"

using namespace std::chrono_literals;
using ZorvWeb::platform::FrameMode;
using ZorvWeb::testing::Find;
using ZorvWeb::testing::HttpReply;
using ZorvWeb::testing::WebViewGuiTest;

namespace {

// Without a desktop portal the native chooser is a GTK dialog a test can answer.
GtkFileChooser* OpenChooser() {
  // Hidden choosers are passed over, and null means none is open yet, so the call can be polled
  // from RunUntil.
  for (auto* w : Gtk::Window::list_toplevels()) {
    if (w->get_visible() && GTK_IS_FILE_CHOOSER(w->gobj())) return GTK_FILE_CHOOSER(w->gobj());
  }
  return nullptr;
}

// The chooser's list of files (a tree view in GTK 4.8): what a user selects rows in.
GtkTreeView* FileList(GtkWidget* widget) {
  // The widget itself is tested first, then its children depth first, so the first tree view in
  // child order wins.
  if (GTK_IS_TREE_VIEW(widget)) return GTK_TREE_VIEW(widget);
  for (GtkWidget* c = gtk_widget_get_first_child(widget); c; c = gtk_widget_get_next_sibling(c)) {
    if (auto* found = FileList(c)) return found;
  }
  return nullptr;
}

// The charset is stated so that text outside ASCII is read as UTF-8. The empty braces are the
// extra headers, which the download test fills in.
HttpReply Html(std::string body) { return {200, "text/html; charset=utf-8", std::move(body), {}}; }

// Without margins, page coordinates equal widget coordinates at zoom 1, so the tests can click at
// the positions given in their styles. Full height lets percentage heights fill the tab.
const char* kStyle = "<style>html,body{margin:0;height:100%}</style>";

}  // namespace

// Two sample points tell the pages apart: (100, 100) lies in the blue 300 by 200 link and (500,
// 400) on the red body. On the next page both are green.
TEST_F(WebViewGuiTest, ClickingALinkDrawsTheNextPage) {
  Server().Route("/", Html(std::string(kStyle) +
                           "<body style='background:#d00000'><a id=go href='/next' style='display:block;"
                           "width:300px;height:200px;background:#0000d0'>next</a></body>"));
  Server().Route("/next", Html(std::string(kStyle) + "<body style='background:#00c000'>the next page</body>"));
  Open("/");
  // A frame of the widget's size can come before the page's first paint.
  RunUntil([&] { return Near(PixelAt(Screenshot("link-1-first-page"), 500, 400), 0xd00000u); });
  auto before = Screenshot("link-1-first-page");
  EXPECT_TRUE(Near(PixelAt(before, 500, 400), 0xd00000u));
  EXPECT_TRUE(Near(PixelAt(before, 100, 100), 0x0000d0u));
  Click(100, 100);
  // The address can change before the new page is painted, so the colour is polled separately
  // below.
  ASSERT_TRUE(WaitForPage("location.pathname", "\"/next\""));
  RunUntil([&] { return Near(PixelAt(Screenshot("link-2-next-page"), 500, 400), 0x00c000u); });
  EXPECT_TRUE(Near(PixelAt(Screenshot("link-2-next-page"), 100, 100), 0x00c000u));
  // Alt+Left goes back, as in a browser window.
  Tap(XK_Left, XK_Alt_L);
  ASSERT_TRUE(WaitForPage("location.pathname", "\"/\""));
}

// The page logs key, code and keyCode of each keydown, so the test checks the events a script sees
// as well as the text that ends up in the field.
TEST_F(WebViewGuiTest, TypedLatinKeysAndAnInputMethodCommitReachTheField) {
  Server().Route("/", Html(std::string(kStyle) +
                           "<input id=f style='position:absolute;left:20px;top:20px;width:400px;height:40px;"
                           "font-size:24px'><script>window.keys=[];f.addEventListener('keydown',e=>keys.push("
                           "e.key+'/'+e.code+'/'+e.keyCode));</script>"));
  Open("/");
  Click(100, 40);
  ASSERT_TRUE(WaitForPage("document.activeElement.id", "\"f\""));
  TypeText("Hi there");
  ASSERT_TRUE(WaitForPage("f.value", "\"Hi there\""));
  // Shift arrives as a key of its own before H. keyCode names the key rather than the character,
  // so a small i gives 73, the code of capital I.
  EXPECT_EQ(Eval("keys.slice(0,3).join(' ')"), "\"Shift/ShiftLeft/16 H/KeyH/72 i/KeyI/73\"");
  // Backspace leaves "Hi ther", and two steps left put the caret between h and e, so X makes "Hi
  // thXer".
  Tap(XK_BackSpace);
  Tap(XK_Left);
  Tap(XK_Left);
  TypeText("X");
  ASSERT_TRUE(WaitForPage("f.value", "\"Hi thXer\""));
  // The caret goes back to the end first, so the committed text is appended.
  Tap(XK_End);
  // A stand-in for an input method: what it commits is typed as it is.
  g_signal_emit_by_name(Widget().InputMethod(), "commit", "你好");
  ASSERT_TRUE(WaitForPage("f.value", "\"Hi thXer你好\""));
  WaitForNewFrame();
  Screenshot("typing-latin-and-chinese");
}

// The click at (10, 10) lands in the first field, at the page's top left corner. The button
// matters: a form with two text fields is submitted by Enter only if it has a submit button.
// preventDefault keeps the page loaded, so window.sent can still be read.
TEST_F(WebViewGuiTest, EnterSubmitsAndTabMovesFocus) {
  Server().Route("/", Html(std::string(kStyle) +
                           "<form id=form onsubmit='event.preventDefault();window.sent=a.value'>"
                           "<input id=a><input id=b><button>send</button></form>"));
  Open("/");
  Click(10, 10);
  TypeText("ok");
  Tap(XK_Tab);
  ASSERT_TRUE(WaitForPage("document.activeElement.id", "\"b\""));
  Tap(XK_Tab, XK_Shift_L);
  ASSERT_TRUE(WaitForPage("document.activeElement.id", "\"a\""));
  Tap(XK_Return);
  ASSERT_TRUE(WaitForPage("window.sent", "\"ok\""));
}

TEST_F(WebViewGuiTest, SelectAllCopyAndPasteGoThroughTheDesktopClipboard) {
  Server().Route("/", Html(std::string(kStyle) +
                           "<input id=src value='copy me' style='position:absolute;left:20px;top:20px;width:300px'>"
                           "<input id=dst style='position:absolute;left:20px;top:100px;width:300px'>"));
  Open("/");
  Click(100, 30);
  ASSERT_TRUE(WaitForPage("document.activeElement.id", "\"src\""));
  Tap(XK_a, XK_Control_L);
  // "copy me" has 7 characters. Waiting for the whole selection keeps Ctrl+C from copying too
  // early.
  ASSERT_TRUE(WaitForPage("src.selectionEnd - src.selectionStart", "7"));
  Tap(XK_c, XK_Control_L);
  // The copy travels from the browser to the desktop clipboard on its own time, so the clipboard
  // is polled, not read once.
  RunUntil([&] { return DesktopClipboardText() == "copy me"; });
  Screenshot("clipboard-1-copied");

  // Different text replaces the copied one, so the paste below can succeed only with what the
  // desktop put there.
  Widget().get_clipboard()->set_text("from the desktop");
  Click(100, 110);
  // The paste goes to the focused field, so the focus has to have moved before Ctrl+V is sent.
  ASSERT_TRUE(WaitForPage("document.activeElement.id", "\"dst\""));
  Tap(XK_v, XK_Control_L);
  ASSERT_TRUE(WaitForPage("dst.value", "\"from the desktop\""));
  Screenshot("clipboard-2-pasted");
}

// The list is a GTK popover outside the page, so the choice is made through Popups() and then
// checked by the page's own handlers.
TEST_F(WebViewGuiTest, ChoosingFromASelectRunsThePagesChangeHandler) {
  Server().Route("/", Html(std::string(kStyle) +
                           "<select id=s style='position:absolute;left:20px;top:20px;width:200px;height:30px'>"
                           "<option>apple</option><option>pear</option><option>plum</option></select>"
                           "<script>s.onchange=()=>{window.changed=s.value};s.oninput=()=>{window.inputs=(window."
                           "inputs||0)+1}</script>"));
  Open("/");
  Click(100, 35);
  RunUntil([&] { return Widget().Popups().ActivePopover() != nullptr; });
  // A popover can exist before it is shown, so the test first waits for the pointer and then for
  // mapping.
  RunUntil([&] { return Widget().Popups().ActivePopover()->get_mapped(); });
  Pump(100ms);
  Screenshot("select-1-open");
  // Rows count from 0, so row 2 is the third option, plum.
  ASSERT_TRUE(Widget().Popups().ActivateListRow(2));
  ASSERT_TRUE(WaitForPage("window.changed", "\"plum\""));
  // One choice must raise exactly one input event, not one for each row passed.
  EXPECT_EQ(Eval("window.inputs"), "1");
  RunUntil([&] { return Widget().Popups().ActivePopover() == nullptr; });
  WaitForNewFrame();
  Screenshot("select-2-chosen");
}

// confirm and prompt hold up the page's script until they are answered, so window.confirmed and
// window.answer are set only afterwards. For that reason the page is not asked anything while a
// dialog is open.
TEST_F(WebViewGuiTest, ConfirmAndPromptAreAnsweredInGtkDialogs) {
  Server().Route("/", Html(std::string(kStyle) +
                           "<button id=c style='position:absolute;left:0;top:0;width:200px;height:50px' "
                           "onclick='window.confirmed=confirm(\"Sure?\")'>confirm</button>"
                           "<button id=p style='position:absolute;left:0;top:100px;width:200px;height:50px' "
                           "onclick='window.answer=prompt(\"Name?\",\"guest\")'>prompt</button>"));
  Open("/");
  Click(100, 25);
  RunUntil([&] { return Widget().Popups().ActiveDialog() != nullptr; });
  RunUntil([&] { return Widget().Popups().ActiveDialog()->get_mapped(); });
  Pump(200ms);
  SaveScreen("dialog-1-confirm");
  EXPECT_TRUE(Widget().Popups().AnswerDialog(true));
  ASSERT_TRUE(WaitForPage("window.confirmed", "true"));

  Click(100, 125);
  RunUntil([&] { return Widget().Popups().ActiveDialog() != nullptr; });
  RunUntil([&] { return Widget().Popups().ActiveDialog()->get_mapped(); });
  Pump(200ms);
  SaveScreen("dialog-2-prompt");
  // The second argument replaces the prompt's default, "guest". A different name shows that the
  // typed answer reached the page.
  EXPECT_TRUE(Widget().Popups().AnswerDialog(true, "Ada"));
  ASSERT_TRUE(WaitForPage("window.answer", "\"Ada\""));

  // The first answer left window.confirmed true, so the wait for false below can't be met by the
  // old value.
  Click(100, 25);
  RunUntil([&] { return Widget().Popups().ActiveDialog() != nullptr; });
  EXPECT_TRUE(Widget().Popups().AnswerDialog(false));
  ASSERT_TRUE(WaitForPage("window.confirmed", "false"));
}

// The page is 5000 px high in a 600 px tab, which leaves plenty to scroll. The pointer is placed
// over it first because wheel events go to what lies beneath.
TEST_F(WebViewGuiTest, TheWheelScrollsThePage) {
  Server().Route("/", Html("<body style='margin:0'><div style='height:5000px;background:linear-gradient(#fff,#000)'>"
                           "</div></body>"));
  Open("/");
  MoveTo(400, 300);
  Wheel(true, 5);
  // The distance of a notch is the browser's choice, so the test asks for more than 100 px, not an
  // exact offset.
  RunUntil([&] { return Eval("scrollY > 100") == "true"; });
  WaitForNewFrame();
  Screenshot("scrolled");
  // Ten notches up are more than the five down, so the page stops at its top and scrollY is
  // exactly 0.
  Wheel(false, 10);
  ASSERT_TRUE(WaitForPage("scrollY", "0"));
}

TEST_F(WebViewGuiTest, CtrlPlusMinusAndZeroZoomThePageByTheHost) {
  Server().Route("/", Html(std::string(kStyle) + "<p style='font-size:30px'>zoom me</p>"));
  Open("/");
  Tap(XK_equal, XK_Control_L);
  // The zoom is read without waiting, so the key must be handled within the short pump that ends
  // Tap.
  EXPECT_DOUBLE_EQ(Widget().Zoom(), 1.1);
  // The page lays out in a viewport the zoom makes smaller, as a zoomed browser does.
  ASSERT_TRUE(WaitForPage("innerWidth", "727"));
  Tap(XK_equal, XK_Control_L);
  ASSERT_TRUE(WaitForPage("innerWidth", "640"));
  // innerWidth tells of the layout; this waits until a frame of that layout has reached the
  // widget.
  RunUntil([&] { return Widget().FrameCssWidth() == 640; });
  WaitForNewFrame();
  Screenshot("zoom-125");
  // Ctrl+0 returns to 1, so the minus that follows gives 0.9 and not the step below 1.25.
  Tap(XK_0, XK_Control_L);
  ASSERT_TRUE(WaitForPage("innerWidth", "800"));
  Tap(XK_minus, XK_Control_L);
  EXPECT_DOUBLE_EQ(Widget().Zoom(), 0.9);
  ASSERT_TRUE(WaitForPage("innerWidth", "888"));
}

// With its margins a box takes 160 by 110 px. At 800 px five fit in a row, so twelve boxes need
// three rows; at 400 px two fit and they need six, 6 * 110 = 660 px.
TEST_F(WebViewGuiTest, ResizingTheWindowReflowsThePage) {
  Server().Route("/", Html(std::string(kStyle) +
                           "<div id=d style='display:flex;flex-wrap:wrap'>" +
                           [] {
                             // A lambda called on the spot builds the twelve boxes inside the
                             // string expression.
                             std::string boxes;
                             for (int i = 0; i < 12; ++i)
                               boxes += "<div style='width:150px;height:100px;margin:5px;background:#48c'></div>";
                             return boxes;
                           }() +
                           "</div>"));
  Open("/", 800, 600);
  Screenshot("resize-1-800");
  std::string rows_wide = Eval("d.offsetHeight");
  Window().set_default_size(400, 600);
  // The page's width, the frame's width and a new frame are awaited in turn, so the picture shows
  // the finished reflow.
  ASSERT_TRUE(WaitForPage("innerWidth", "400"));
  RunUntil([&] { return Widget().FrameCssWidth() == 400; });
  WaitForNewFrame();
  Screenshot("resize-2-400");
  EXPECT_NE(Eval("d.offsetHeight"), rows_wide);
  EXPECT_EQ(Eval("d.offsetHeight"), "660");  // two boxes a row: six rows of 110 px
}

TEST_F(WebViewGuiTest, TheCursorFollowsThePage) {
  Server().Route("/", Html(std::string(kStyle) +
                           "<a href='/x' style='position:absolute;left:0;top:0;width:200px;height:100px;"
                           "display:block'>link</a><div style='position:absolute;left:0;top:200px;width:200px;"
                           "height:100px;cursor:wait'></div>"));
  Open("/");
  // Starting over an empty part of the page makes the move onto the link a real change of cursor.
  MoveTo(400, 500);
  MoveTo(50, 50);
  RunUntil([&] { return Widget().PageCursor() == "pointer"; });
  // PageCursor() is what the page asked for; get_cursor() shows that the GTK widget really uses
  // it.
  ASSERT_TRUE(Widget().get_cursor());
  EXPECT_EQ(Widget().get_cursor()->get_name(), "pointer");
  MoveTo(50, 250);
  RunUntil([&] { return Widget().PageCursor() == "wait"; });
  MoveTo(400, 500);
  RunUntil([&] { return Widget().PageCursor() == "default"; });
}

TEST_F(WebViewGuiTest, TheContextMenuCopiesALinkAddress) {
  Server().Route("/", Html(std::string(kStyle) +
                           "<a id=l href='/target?x=1' style='position:absolute;left:0;top:0;width:200px;"
                           "height:100px;display:block'>link</a>"));
  Open("/");
  Click(50, 50, 3);
  RunUntil([&] { return Widget().Popups().ActivePopover() != nullptr; });
  RunUntil([&] { return Widget().Popups().ActivePopover()->get_mapped(); });
  Pump(100ms);
  Screenshot("context-menu");
  // The entry is chosen by its name, so the test doesn't depend on where the menu puts it.
  ASSERT_TRUE(Widget().Popups().ActivateMenuItem("copy-link"));
  // The link's href is relative, but the copied address must be the full one, as Server().Url()
  // builds it.
  RunUntil([&] { return DesktopClipboardText() == Server().Url("/target?x=1"); });
}

// The page changes its number every 100 ms, yet without input the widget must still go from
// Streaming to Stills.
TEST_F(WebViewGuiTest, AQuietPageGetsStillsAndInputBringsBackTheScreencast) {
  Server().Route("/", Html(std::string(kStyle) +
                           "<div id=n style='font-size:40px'>0</div><script>let i=0;setInterval(()=>n.textContent="
                           "++i,100)</script>"));
  Open("/");
  EXPECT_EQ(Widget().Mode(), FrameMode::Streaming);
  RunUntil([&] { return Widget().Mode() == FrameMode::Stills; });
  // Stills keep a changing page current.
  auto drawn = Widget().FramesDrawn();
  RunUntil([&] { return Widget().FramesDrawn() >= drawn + 2; });
  MoveTo(300, 300);
  // There is no wait here: the pointer's move must bring streaming back within the pump that ends
  // MoveTo.
  EXPECT_EQ(Widget().Mode(), FrameMode::Streaming);
  Window().hide();
  RunUntil([&] { return Widget().Mode() == FrameMode::Stopped; });
}

// The page reads both files and joins them as name=content, so the test checks the uploaded bytes
// as well as the names. window.got is set once both reads have finished.
TEST_F(WebViewGuiTest, TwoFilesChosenInTheGtkChooserAreUploaded) {
  Server().Route("/", Html(std::string(kStyle) +
                           "<input id=f type=file multiple style='position:absolute;left:0;top:0;width:300px;"
                           "height:60px'><script>f.onchange=async()=>{window.got=(await Promise.all([...f.files]"
                           ".map(async x=>x.name+'='+await x.text()))).join(',')}</script>"));
  auto folder = Temp() / "to-upload";
  std::filesystem::create_directories(folder);
  for (const char* name : {"one.txt", "two.txt"}) {
    // The unnamed stream closes at the end of the statement, so the file is complete on disk
    // before the chooser opens.
    std::ofstream(folder / name) << "content of " << name;
  }
  Open("/");
  Click(100, 30);
  GtkFileChooser* chooser = nullptr;
  RunUntil([&] { return (chooser = OpenChooser()) != nullptr; });
  EXPECT_EQ(gtk_file_chooser_get_action(chooser), GTK_FILE_CHOOSER_ACTION_OPEN);
  EXPECT_TRUE(gtk_file_chooser_get_select_multiple(chooser));
  GFile* dir = g_file_new_for_path(folder.c_str());
  // The chooser doesn't take over our reference to the folder, so it is released right after.
  gtk_file_chooser_set_current_folder(chooser, dir, nullptr);
  g_object_unref(dir);
  Pump(500ms);
  // Both rows of the folder selected, as Ctrl+A in the list does.
  GtkTreeView* rows = nullptr;
  // The folder loads in the background and the list may be built late, so the view and its model
  // are looked up anew on each try until both files have a row.
  RunUntil([&] {
    rows = FileList(GTK_WIDGET(chooser));
    auto* model = rows ? gtk_tree_view_get_model(rows) : nullptr;
    return model && gtk_tree_model_iter_n_children(model, nullptr) == 2;
  });
  ASSERT_TRUE(rows);
  gtk_tree_selection_select_all(gtk_tree_view_get_selection(rows));
  Pump(300ms);
  SaveScreen("upload-1-chooser");
  // The returned list belongs to the caller and has to be released.
  GListModel* chosen = gtk_file_chooser_get_files(chooser);
  ASSERT_EQ(g_list_model_get_n_items(chosen), 2u);
  g_object_unref(chosen);
  // Sending the response stands for pressing the dialog's accept button.
  gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT);
  ASSERT_TRUE(WaitForPage("window.got", "\"one.txt=content of one.txt,two.txt=content of two.txt\""));
}

TEST_F(WebViewGuiTest, ADownloadIsSavedUnderItsNameWithANotice) {
  Server().Route("/", Html(std::string(kStyle) +
                           "<a href='/get' style='position:absolute;left:0;top:0;width:300px;height:60px;"
                           "display:block'>download</a>"));
  Server().Route("/get", {200, "text/plain", std::string(200000, 'x'),
                          {{"Content-Disposition", "attachment; filename=\"report.txt\""}}});
  Open("/");
  Click(100, 30);
  RunUntil([&] { return Widget().Popups().DownloadNoticeText().rfind("已保存 ", 0) == 0; });
  EXPECT_EQ(Widget().Popups().DownloadNoticeText(), "已保存 report.txt");
  EXPECT_DOUBLE_EQ(Widget().Popups().DownloadNoticeFraction(), 1.0);
  auto saved = Temp() / "Downloads" / "report.txt";
  ASSERT_TRUE(std::filesystem::exists(saved));
  EXPECT_EQ(std::filesystem::file_size(saved), 200000u);
  Pump(200ms);
  SaveScreen("download-notice");
  // The same download again keeps the first file.
  Click(100, 30);
  RunUntil([&] { return std::filesystem::exists(Temp() / "Downloads" / "report (2).txt"); });
  EXPECT_EQ(std::filesystem::file_size(saved), 200000u);
}

// The field's text and the composition events are both checked: while composing, the code's digits
// are shown in the field, and the commit replaces them with the character.
TEST_F(WebViewGuiTest, AnInputMethodComposesAtTheCaretAndCommitsChinese) {
  Server().Route("/", Html(std::string(kStyle) +
                           "<input id=f style='position:absolute;left:40px;top:200px;width:300px;height:30px;"
                           "font-size:20px'><script>window.comp=[];f.addEventListener('compositionupdate',e=>"
                           "comp.push(e.data))</script>"));
  Open("/");
  Click(100, 215);
  ASSERT_TRUE(WaitForPage("document.activeElement.id", "\"f\""));
  // GTK's own input method composes a character from its code: Ctrl+Shift+U, the digits, space.
  Key(XK_Control_L, true);
  // Tap can hold just one modifier, so Control and Shift are pressed and released by hand around
  // the u.
  Key(XK_Shift_L, true);
  Tap(XK_u);
  Key(XK_Shift_L, false);
  Key(XK_Control_L, false);
  TypeText("4f60");
  // The length is tested first because indexing an empty log gives undefined, which has no
  // includes().
  ASSERT_TRUE(WaitForPage("comp.length > 0 && comp[comp.length - 1].includes('4f60')", "true"));
  EXPECT_EQ(Eval("f.value.includes('4f60')"), "true");  // the preedit is shown in the field
  // The caret area is empty until the page has reported one, so it is awaited before being read.
  // The field starts at y 200 and is 30 px high plus its border, so a caret between 190 and 240
  // belongs to it.
  RunUntil([&] { return Widget().CaretArea().has_value(); });
  // The candidate window goes to the field, not to the corner of the tab.
  EXPECT_GE(Widget().CaretArea()->get_y(), 190);
  EXPECT_LE(Widget().CaretArea()->get_y(), 240);
  WaitForNewFrame();
  Screenshot("input-method-1-composing");
  // The space ends the code and is used up by the input method: 4f60 is the code point of 你, and
  // the field then holds that character alone.
  Tap(XK_space);
  ASSERT_TRUE(WaitForPage("f.value", "\"你\""));
  WaitForNewFrame();
  Screenshot("input-method-2-committed");
}

// Both fields log input and change with the value at that moment, so the test sees that a choice
// in a GTK pop-up raises the same events as typing, in order and once each.
TEST_F(WebViewGuiTest, DateAndDatalistPopUpsSetTheFieldWithItsEvents) {
  Server().Route("/", Html(std::string(kStyle) +
                           "<input id=d type=date value='2026-03-10' style='position:absolute;left:20px;top:20px;"
                           "width:200px;height:30px'>"
                           "<input id=l list=fruits style='position:absolute;left:20px;top:300px;width:200px;"
                           "height:30px'><datalist id=fruits><option value=apple><option value=pear></datalist>"
                           "<script>window.log=[];for(const e of [d,l])for(const t of ['input','change'])"
                           "e.addEventListener(t,()=>log.push(e.id+':'+t+':'+e.value))</script>"));
  Open("/");
  Click(100, 35);
  RunUntil([&] { return Widget().Popups().ActivePopover() != nullptr; });
  auto* calendar = Find<Gtk::Calendar>(GTK_WIDGET(Widget().Popups().ActivePopover()->gobj()));
  ASSERT_TRUE(calendar);
  // The calendar opens on the field's value, 2026-03-10. Picking another day makes sure that the
  // value changes.
  EXPECT_EQ(calendar->get_date().get_day_of_month(), 10);
  Pump(200ms);
  SaveScreen("date-1-calendar");
  calendar->select_day(Glib::DateTime::create_local(2026, 3, 21, 0, 0, 0));
  ASSERT_TRUE(WaitForPage("log.join(' ')", "\"d:input:2026-03-21 d:change:2026-03-21\""));

  Click(100, 315);
  RunUntil([&] { return Widget().Popups().ActivePopover() != nullptr; });
  Pump(200ms);
  SaveScreen("datalist-1-open");
  // Row 1 is the second entry of the datalist, pear.
  ASSERT_TRUE(Widget().Popups().ActivateListRow(1));
  ASSERT_TRUE(WaitForPage("l.value", "\"pear\""));
  // The date field left two entries in the log, so slice(2) leaves those of the datalist field.
  EXPECT_EQ(Eval("log.slice(2).join(' ')"), "\"l:input:pear l:change:pear\"");
}

TEST_F(WebViewGuiTest, ADoubleClickSelectsAWord) {
  Server().Route("/", Html(std::string(kStyle) +
                           "<p id=p style='position:absolute;left:20px;top:20px;margin:0;font-size:30px'>hello world"
                           "</p><script>window.dbl=0;p.ondblclick=()=>dbl++</script>"));
  Open("/");
  // The paragraph starts at (20, 20) with 30 px letters, so (50, 40) falls inside "hello". The
  // count of 2 sends both clicks before the loop runs.
  Click(50, 40, 1, 2);
  ASSERT_TRUE(WaitForPage("String(getSelection())", "\"hello\""));
  // Two clicks must count as one double click, so the handler runs exactly once.
  EXPECT_EQ(Eval("dbl"), "1");
  WaitForNewFrame();
  Screenshot("double-click");
}
