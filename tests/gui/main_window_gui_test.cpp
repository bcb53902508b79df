// The real program on a display and a session bus of its own, with two profiles on pages
// served here: both tabs are drawn, the grid shows both at once and switches back, closing
// parks the window, the tray menu driven over the bus shows it and quits, and d.d is saved.
// The tab markers and the unread text mark read, the AI switch lights up, and a favourite
// chosen from the list reaches the desktop clipboard, by real input.

#include <cairo.h>
#include <gdk/gdk.h>
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/dbus_session.h"
#include "support/tray_watcher.h"
#include "support/program_process.h"
#include "support/xvfb.h"
#include "test_http_server.h"

// Xlib last: its macros (None, Bool, Status) clash with names in the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <X11/extensions/XTest.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace ZorvWeb::testing {
namespace {

struct Shot {
  int width = 0, height = 0;
  std::vector<std::uint32_t> pixels;  // 0xRRGGBB
  // Pixels within a small distance of `rgb` (JPEG frames are not exact).
  int Count(std::uint32_t rgb) const {
    int n = 0;
    for (auto p : pixels) n += Near(p, rgb);
    return n;
  }
  // The same in one row, from `x0` up to `x1`.
  int CountInRow(std::uint32_t rgb, int y, int x0, int x1) const {
    return Find([rgb](std::uint32_t p) { return Near(p, rgb); }, x0, y, x1, y + 1).count;
  }
  // The pixels in [x0, x1) × [y0, y1) that `is` picks: how many, and their bounds.
  struct Found {
    int count = 0, left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
  };
  Found Find(const std::function<bool(std::uint32_t)>& is, int x0, int y0, int x1, int y1) const {
    Found f;
    for (int y = std::max(0, y0); y < std::min(height, y1); ++y)
      for (int x = std::max(0, x0); x < std::min(width, x1); ++x) {
        if (!is(pixels[std::size_t(y) * width + x])) continue;
        ++f.count;
        f.left = std::min(f.left, x);
        f.right = std::max(f.right, x);
        f.top = std::min(f.top, y);
        f.bottom = std::max(f.bottom, y);
      }
    return f;
  }
  static int R(std::uint32_t p) { return int(p >> 16) & 255; }
  static int G(std::uint32_t p) { return int(p >> 8) & 255; }
  static int B(std::uint32_t p) { return int(p) & 255; }
  static bool Reddish(std::uint32_t p) { return R(p) > G(p) + 80 && R(p) > B(p) + 80; }
  static bool Greenish(std::uint32_t p) { return G(p) > R(p) + 50 && G(p) > B(p) + 50; }
  static bool Near(std::uint32_t p, std::uint32_t rgb) {
    int d = 0;
    for (int s : {0, 8, 16}) d = std::max(d, std::abs(int((p >> s) & 255) - int((rgb >> s) & 255)));
    return d < 24;
  }
};

class MainWindowGuiTest : public ::testing::Test {
 protected:
  static constexpr std::uint32_t kRed = 0xd02020, kBlue = 0x2040d0;

  void SetUp() override {
    ASSERT_TRUE(folders.Make("/tmp/zorv-mainwin-XXXXXX", ZORVWEB_EXE));
    root = folders.root;
    app = folders.app;
    server.Route("/red", {200, "text/html; charset=utf-8", Page("店铺一", "#d02020", "/size-red"), {}});
    server.Route("/blue", {200, "text/html; charset=utf-8", Page("店铺二", "#2040d0", "/size-blue"), {}});
    // The same pages, each reporting a new chat message once it is loaded.
    server.Route("/red-chat", {200, "text/html; charset=utf-8", Page("店铺一", "#d02020", "/size-red", "买家一"), {}});
    server.Route("/blue-chat", {200, "text/html; charset=utf-8", Page("店铺二", "#2040d0", "/size-blue", "买家二"), {}});
    WriteDataFile("/red", "/blue");

    ASSERT_TRUE(xvfb.Start(root / "xvfb.log")) << xvfb.Problem();
    ASSERT_TRUE(bus.Start());
    watcher = std::make_unique<TestTrayWatcher>(bus.Address(), true);
    x = XOpenDisplay(xvfb.Display().c_str());
    ASSERT_NE(x, nullptr);
    // The program's windows come and go while they are looked at (a notice closing between
    // listing the windows and reading a title): such a request fails, it does not end the test.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  }
  // Two shown profiles on the pages at `first` and `second`; the tab rotation every ten
  // seconds shows each.
  void WriteDataFile(const std::string& first, const std::string& second,
                     const boost::json::array& favourites = {}) {
    auto doc = boost::json::parse(ReadFile(app / "dd.d")).as_object();
    doc["sc"] = favourites;
    doc["dWiewMode"].as_object()["Dssx"] = true;
    doc["dWiewMode"].as_object()["Dssxc"] = "10";
    doc["dWiewMode"].as_object()["Syts"] = false;
    doc["dWiewMode"].as_object()["Sygball"] = false;  // rotate even right after a page event
    boost::json::array profiles;
    profiles.push_back(Profile("店铺一", server.Url(first), "1"));
    profiles.push_back(Profile("店铺二", server.Url(second), "2"));
    doc["web2"] = profiles;
    templ = boost::json::serialize(doc) + "\n ";  // the program's own save has no trailing blank
    std::ofstream(app / "d.d", std::ios::binary) << templ;
  }
  void TearDown() override {
    program.reset();
    if (x) XCloseDisplay(x);
    watcher.reset();
    folders.Remove();
  }
  // A profile entry as the program writes one: every member present.
  static boost::json::object Profile(const std::string& title, const std::string& url, const std::string& path) {
    boost::json::object p;
    for (const char* b : {"Cj", "Dl", "Fy", "IsAi", "IsAudio", "IsCdp", "IsClientRects", "IsDev", "IsFont", "IsGpu",
                          "IsGpuInfo", "IsLang", "IsRwl", "IsT", "IsTimeZone", "IsUa", "IsWebrtc", "IsWh", "Issjzw",
                          "Xxjc", "IsAicl", "IsAifh"})
      p[b] = false;
    for (const char* i : {"DlTindex", "Ptindex", "Sqindex", "Yyindex", "Ztindex"}) p[i] = "0";
    for (const char* t : {"Add", "Cdp", "DCCKKEY", "DlT", "Dlid", "JSPath", "JSString", "Pt", "Sq", "Sq2", "Sqindex2",
                          "Ua", "Xxjcid", "Yy", "Zsjzw", "Zt", "JSName"})
      p[t] = "";
    p["IsE"] = true;
    p["Title"] = title;
    p["Url"] = url;
    p["Path"] = path;
    return p;
  }
  // A page of one colour that tells `report` its viewport's width whenever it changes.
  // With `chat`, the page also reports a new chat message from that buyer once, as the
  // marketplace's page script does.
  static std::string Page(const std::string& title, const std::string& colour, const std::string& report,
                          const std::string& chat = {}) {
    std::string page = "<!doctype html><title>" + title + "</title><body style='margin:0;background:" + colour +
                       "'><h1 style='color:white'>" + title + "</h1><script>function r(){new Image().src='" +
                       report + "?w='+innerWidth+'&t='+Date.now()}addEventListener('resize',r);r()</script>";
    if (!chat.empty()) page += "<script>window.chrome.webview.postMessage('qudogaochuizi" + chat + "')</script>";
    return page + "</body>";
  }
  // The page's latest report of its width (by the page's own clock: reports may overtake
  // each other on their way), 0 before the first.
  int ReportedWidth(const std::string& report) const {
    int width = 0;
    long long latest = -1;
    for (const auto& seen : server.RequestsFor(report)) {
      const auto w = seen.target.find("w="), t = seen.target.find("&t=");
      if (w == std::string::npos || t == std::string::npos) continue;
      const long long when = std::atoll(seen.target.c_str() + t + 3);
      if (when >= latest) {
        latest = when;
        width = std::atoi(seen.target.c_str() + w + 2);
      }
    }
    return width;
  }
  void Start() {
    auto env = folders.DesktopEnvironment(xvfb.Display(), "app:debug,webview:debug");
    env["GSK_RENDERER"] = "cairo";
    env["DBUS_SESSION_BUS_ADDRESS"] = bus.Address();
    // Nothing leaves this machine, not even a name lookup.
    env["ZORV_CHROMIUM_ARGS"] = "'--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1' --disable-gpu";
    program = std::make_unique<ProgramProcess>(app / "zorvweb", env, root / "zorvweb.err");
  }
  // Runs this process's own loop (the watcher answers the program) until `cond` holds.
  bool Until(const std::function<bool()>& cond, std::chrono::seconds bound = 60s) {
    return WaitUntil(
        [&] {
          while (g_main_context_iteration(nullptr, FALSE)) {
          }
          return cond();
        },
        bound);
  }
  // The program's main window: the largest mapped top-level window.
  Window MainWindowOnScreen(XWindowAttributes* out = nullptr) {
    Window root_w, parent, *children = nullptr;
    unsigned n = 0;
    Window best = 0;
    long best_area = 0;
    if (!XQueryTree(x, DefaultRootWindow(x), &root_w, &parent, &children, &n)) return 0;
    for (unsigned i = 0; i < n; ++i) {
      XWindowAttributes a;
      if (!XGetWindowAttributes(x, children[i], &a) || a.map_state != IsViewable) continue;
      const long area = long(a.width) * a.height;
      if (area > best_area) {
        best_area = area;
        best = children[i];
        if (out) *out = a;
      }
    }
    if (children) XFree(children);
    return best;
  }
  // The unread text the window shows now, as its debug log tells.
  std::string UnreadText() const {
    const std::string said = program->Errors(), key = "unread text: ";
    const auto at = said.rfind(key);
    if (at == std::string::npos) return {};
    const auto end = said.find('\n', at);
    return said.substr(at + key.size(), end == std::string::npos ? std::string::npos : end - at - key.size());
  }
  // Whether a shown top-level window has the title `title`; it is put in `out`.
  bool ShownWindowTitled(const std::string& title, Window* out = nullptr) {
    Window root_w, parent, *children = nullptr;
    unsigned n = 0;
    bool found = false;
    if (!XQueryTree(x, DefaultRootWindow(x), &root_w, &parent, &children, &n)) return false;
    for (unsigned i = 0; i < n && !found; ++i) {
      XWindowAttributes a;
      if (!XGetWindowAttributes(x, children[i], &a) || a.map_state != IsViewable) continue;
      if (WindowTitle(children[i]) != title) continue;
      found = true;
      if (out) *out = children[i];
    }
    if (children) XFree(children);
    return found;
  }
  std::string WindowTitle(Window w) {
    Atom utf8 = XInternAtom(x, "UTF8_STRING", False);
    Atom name = XInternAtom(x, "_NET_WM_NAME", False);
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    std::string out;
    if (XGetWindowProperty(x, w, name, 0, 1024, False, utf8, &type, &format, &count, &after, &data) == Success &&
        data) {
      out.assign(reinterpret_cast<char*>(data), count);
      XFree(data);
    }
    return out;
  }
  // The whole screen now, saved as `name`.png beside the test.
  Shot Screen(const std::string& name = {}) {
    Shot s;
    s.width = DisplayWidth(x, DefaultScreen(x));
    s.height = DisplayHeight(x, DefaultScreen(x));
    XImage* image = XGetImage(x, DefaultRootWindow(x), 0, 0, s.width, s.height, AllPlanes, ZPixmap);
    if (!image) return s;
    s.pixels.resize(std::size_t(s.width) * s.height);
    for (int yy = 0; yy < s.height; ++yy)
      for (int xx = 0; xx < s.width; ++xx) s.pixels[std::size_t(yy) * s.width + xx] = XGetPixel(image, xx, yy) & 0xffffff;
    XDestroyImage(image);
    if (!name.empty()) {
      cairo_surface_t* surface = cairo_image_surface_create_for_data(
          reinterpret_cast<unsigned char*>(s.pixels.data()), CAIRO_FORMAT_RGB24, s.width, s.height, s.width * 4);
      const std::string path = std::string(ZORV_SCREENSHOT_DIR) + "/" + name + ".png";
      EXPECT_EQ(cairo_surface_write_to_png(surface, path.c_str()), CAIRO_STATUS_SUCCESS);
      cairo_surface_destroy(surface);
    }
    return s;
  }
  void ClickAt(int px, int py) {
    XTestFakeMotionEvent(x, DefaultScreen(x), px, py, 0);
    XTestFakeButtonEvent(x, 1, True, 0);
    XTestFakeButtonEvent(x, 1, False, 0);
    XFlush(x);
  }
  void SendClose(Window w) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = XInternAtom(x, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(x, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(x, w, False, NoEventMask, &e);
    XFlush(x);
  }
  bool Origin(Window w, int* ox, int* oy) {
    Window child;
    XSync(x, False);
    return XTranslateCoordinates(x, w, DefaultRootWindow(x), 0, 0, ox, oy, &child);
  }

  // Starts the program and waits for its window with the first page drawn: `shown` is the
  // window, at `shown_x`, `shown_y` on the screen.
  void StartUntilTheFirstPageIsDrawn() {
    Start();
    ASSERT_TRUE(Until([&] { return program->Said("running with windows"); })) << program->Errors();
    Window w = 0;
    ASSERT_TRUE(Until([&] { return (w = MainWindowOnScreen()) && Screen().Count(kRed) > 100000; }, 90s))
        << program->Errors();
    ASSERT_TRUE(XGetWindowAttributes(x, w, &shown));
    ASSERT_TRUE(Origin(w, &shown_x, &shown_y));
  }
  // The shown page is as wide as its tab: across a row low in the window its colour runs
  // from the left to the right edge with no white beside it, as many pixels as the page says
  // its viewport is wide.
  void ExpectPageFillsTheTab(Window w, std::uint32_t colour, const std::string& report) {
    XWindowAttributes a;
    ASSERT_TRUE(XGetWindowAttributes(x, w, &a));
    int ox = 0, oy = 0;
    ASSERT_TRUE(Origin(w, &ox, &oy));
    const int row = oy + a.height - 40;
    int drawn = 0, white = 0, reported = 0;
    const bool fills = Until([&] {
      const Shot s = Screen();
      drawn = s.CountInRow(colour, row, ox, ox + a.width);
      white = s.CountInRow(0xffffff, row, ox, ox + a.width);
      reported = ReportedWidth(report);
      return white == 0 && drawn > a.width - 20 && std::abs(drawn - reported) <= 2;
    }, 30s);
    if (!fills) Screen("main-window-page-not-filling");
    EXPECT_TRUE(fills) << "drawn " << drawn << " px, white " << white << " px, the page says " << reported
                       << " px, the window is " << a.width << " px wide";
  }

  ProgramFolders folders;
  XWindowAttributes shown{};
  int shown_x = 0, shown_y = 0;
  fs::path root, app;
  std::string templ;
  Xvfb xvfb;
  DbusSession bus;
  TestHttpServer server;
  std::unique_ptr<TestTrayWatcher> watcher;
  std::unique_ptr<ProgramProcess> program;
  Display* x = nullptr;
};

TEST_F(MainWindowGuiTest, TabsAndGridOfLiveProfilesTheTrayAndTheSave) {
  Start();
  ASSERT_TRUE(Until([&] { return program->Said("running with windows"); })) << program->Errors();
  ASSERT_TRUE(Until([&] { return !watcher->items.empty(); })) << "the tray item never registered";

  // The tab layout: one page at a time, and the rotation brings each in turn.
  Window w = 0;
  const bool first_page = Until([&] { return (w = MainWindowOnScreen()) && Screen().Count(kRed) > 100000; }, 90s);
  if (!first_page) Screen("main-window-no-page");
  ASSERT_TRUE(first_page) << program->Errors();
  EXPECT_EQ(WindowTitle(w), "Rovka浏览器-电商多媒体自动化工具-V11");
  Screen("main-window-tab-1");
  ASSERT_TRUE(Until([&] { return Screen().Count(kBlue) > 100000; }, 90s)) << program->Errors();
  EXPECT_LT(Screen("main-window-tab-2").Count(kRed), 1000);  // the other tab is hidden
  ExpectPageFillsTheTab(w, kBlue, "/size-blue");

  // The layout button (the first in the window) switches to the grid: both pages at once.
  int ox = 0, oy = 0;
  ASSERT_TRUE(Origin(w, &ox, &oy));
  ClickAt(ox + 16, oy + 20);
  const bool grid = Until([&] {
    const Shot s = Screen();
    return s.Count(kRed) > 20000 && s.Count(kBlue) > 20000;
  }, 90s);
  Screen("main-window-grid");
  ASSERT_TRUE(grid) << program->Errors();
  // And back to the tabs: one page again.
  ClickAt(ox + 16, oy + 20);
  ASSERT_TRUE(Until([&] {
    const Shot s = Screen();
    return (s.Count(kRed) > 100000) != (s.Count(kBlue) > 100000);
  }, 90s)) << program->Errors();
  Screen("main-window-tabs-again");

  // Closing parks the window in the corner; the tray's "显示主界面" brings it back.
  SendClose(w);
  ASSERT_TRUE(Until([&] {
    int px = 0, py = 0;
    return Origin(w, &px, &py) && px >= 1270 && py >= 790;
  })) << program->Errors();
  ASSERT_TRUE(watcher->ClickMenu(1));
  ASSERT_TRUE(Until([&] {
    int px = 0, py = 0;
    return Origin(w, &px, &py) && px == ox && py == oy;
  })) << program->Errors();

  // "退出": the orderly exit saves d.d (compact, both profiles kept) and ends the program.
  ASSERT_TRUE(watcher->ClickMenu(2));
  EXPECT_EQ(program->Wait(), 0) << program->Errors();
  const std::string saved = ReadFile(app / "d.d");
  ASSERT_NE(saved, templ);
  const auto doc = boost::json::parse(saved).as_object();
  ASSERT_EQ(doc.at("web2").as_array().size(), 2u);
  EXPECT_EQ(doc.at("web2").as_array()[1].as_object().at("Url").as_string(), server.Url("/blue"));
}

TEST_F(MainWindowGuiTest, MarkersAndTheUnreadTextMarkReadAndTheAiSwitchLightsUp) {
  WriteDataFile("/red-chat", "/blue-chat");
  // A stand-in for the AI service: the first start ends at once, the second keeps running.
  const fs::path service = app / "ZorvAIMsg/ALL/ZorvAIMsg", service_pid = root / "service.pid";
  const auto write_service = [&](const std::string& script) {
    const fs::path next = service.string() + ".next";
    std::ofstream(next, std::ios::binary) << script;
    fs::permissions(next, fs::perms::owner_all);
    fs::rename(next, service);  // never a half-written program
  };
  fs::create_directories(service.parent_path());
  std::ofstream(app / "ZorvAIMsg/config.json", std::ios::binary) << "{}";
  write_service("#!/bin/sh\nexit 3\n");
  ASSERT_NO_FATAL_FAILURE(StartUntilTheFirstPageIsDrawn());
  const XWindowAttributes a = shown;
  const int ox = shown_x, oy = shown_y;

  // Each page reports a chat message: both tabs' markers turn red.
  const int strip_top = oy + 46, strip_bottom = oy + 84;
  Shot::Found first, all;
  const auto markers = [&] {
    const Shot s = Screen();
    all = s.Find(Shot::Reddish, ox, strip_top, ox + a.width, strip_bottom);
    first = s.Find(Shot::Reddish, ox, strip_top, all.left + 14, strip_bottom);
  };
  const bool both = Until([&] {
    markers();
    return first.count > 30 && all.count - first.count > 30;
  }, 60s);
  Screen("main-window-unread");
  ASSERT_TRUE(both) << "markers: " << all.count << " red pixels, " << first.count << " in the first";
  EXPECT_TRUE(Until([&] { return UnreadText() == "您有新消息（2）"; })) << program->Errors();

  // A click on the first tab's marker marks that profile read; the other stays unread.
  ClickAt((first.left + first.right) / 2, (first.top + first.bottom) / 2);
  const Shot::Found clicked = first;
  ASSERT_TRUE(Until([&] {
    markers();
    return all.count > 30 && all.count <= clicked.count + 10 && all.left > clicked.right + 20;
  })) << all.count << " red pixels from x " << all.left;
  Screen("main-window-one-read");
  EXPECT_TRUE(Until([&] { return UnreadText() == "您有新消息（1）"; })) << program->Errors();
  // A click on the unread text marks every shown profile read.
  ClickAt(ox + 570, oy + 20);
  ASSERT_TRUE(Until([&] {
    markers();
    return all.count == 0;
  })) << all.count << " red pixels left";
  EXPECT_TRUE(Until([&] { return UnreadText() == "您有新消息（0）"; })) << program->Errors();

  // The AI switch: its light, left of the unread text, before any click is grey.
  const auto light = [&](bool (*is)(std::uint32_t)) {
    return Screen().Find(is, ox + 498, oy + 6, ox + 528, oy + 34).count;
  };
  EXPECT_EQ(light(Shot::Greenish) + light(Shot::Reddish), 0);
  const int ai_x = ox + 382, ai_y = oy + 20;
  // A start that ends at once says so and leaves the light red, not green.
  ClickAt(ai_x, ai_y);
  Window notice = 0;
  ASSERT_TRUE(Until([&] { return ShownWindowTitled("提示", &notice); })) << program->Errors();
  Screen("main-window-ai-failed");
  // The notice stands over the light on a display without a window manager: closed first.
  SendClose(notice);
  ASSERT_TRUE(Until([&] { return !ShownWindowTitled("提示"); }));
  EXPECT_TRUE(Until([&] { return light(Shot::Reddish) > 50; })) << program->Errors();
  EXPECT_EQ(light(Shot::Greenish), 0);

  // A service that runs: green while it runs, red once the switch stopped it.
  write_service("#!/bin/sh\necho $$ > '" + service_pid.string() + "'\nexec sleep 600\n");
  ClickAt(ai_x, ai_y);
  ASSERT_TRUE(Until([&] { return light(Shot::Greenish) > 50 && fs::exists(service_pid); })) << program->Errors();
  Screen("main-window-ai-running");
  int pid = 0;
  ASSERT_TRUE(Until([&] { return (pid = std::atoi(ReadFile(service_pid).c_str())) > 0; }));
  EXPECT_EQ(::kill(pid, 0), 0);
  ClickAt(ai_x, ai_y);
  EXPECT_TRUE(Until([&] { return light(Shot::Reddish) > 50 && light(Shot::Greenish) == 0; })) << program->Errors();
  EXPECT_TRUE(Until([&] { return ::kill(pid, 0) != 0; })) << "the service still runs";
  Screen("main-window-ai-stopped");

  ASSERT_TRUE(Until([&] { return !watcher->items.empty(); })) << "the tray item never registered";
  ASSERT_TRUE(watcher->ClickMenu(2));
  EXPECT_EQ(program->Wait(), 0) << program->Errors();
}

TEST_F(MainWindowGuiTest, AFavouriteChosenFromTheListIsCopiedToTheClipboard) {
  boost::json::array favourites;
  favourites.push_back({{"Name", "欢迎语"}, {"Index", "0"}, {"Name2", "亲，您好！有什么可以帮您？"}});
  WriteDataFile("/red", "/blue", favourites);
  ASSERT_NO_FATAL_FAILURE(StartUntilTheFirstPageIsDrawn());
  const XWindowAttributes a = shown;
  const int ox = shown_x, oy = shown_y;
  // The list, left of the menu button at the top row's right end, opens below itself; its one
  // entry is chosen.
  ClickAt(ox + a.width - 70, oy + 20);
  Shot::Found entry;
  ASSERT_TRUE(Until([&] {
    entry = Screen().Find([](std::uint32_t p) { return p == 0xffffff; }, ox + a.width - 170, oy + 40,
                          ox + a.width - 40, oy + 120);
    return entry.count > 500;
  })) << "the list did not open";
  Screen("main-window-favourites-open");
  // Chosen with the keyboard, as the open list has the focus: the first entry, then Enter.
  for (KeySym key : {XK_Down, XK_Return}) {
    const KeyCode code = XKeysymToKeycode(x, key);
    XTestFakeKeyEvent(x, code, True, 0);
    XTestFakeKeyEvent(x, code, False, 0);
    XFlush(x);
    Until([] { return false; }, 1s);
  }

  // The desktop's clipboard, read the way another program on this display reads it.
  GdkDisplay* display = gdk_display_open(xvfb.Display().c_str());
  ASSERT_NE(display, nullptr);
  std::string text;
  const bool copied = Until([&] {
    struct Read {
      bool done = false;
      std::string text;
    } read;
    gdk_clipboard_read_text_async(
        gdk_display_get_clipboard(display), nullptr,
        [](GObject* from, GAsyncResult* result, gpointer data) {
          auto* r = static_cast<Read*>(data);
          GError* error = nullptr;
          if (char* t = gdk_clipboard_read_text_finish(GDK_CLIPBOARD(from), result, &error)) {
            r->text = t;
            g_free(t);
          }
          if (error) {
            r->text = std::string("(") + error->message + ")";
            g_error_free(error);
          }
          r->done = true;
        },
        &read);
    while (!read.done) g_main_context_iteration(nullptr, TRUE);
    text = read.text;
    return text == "亲，您好！有什么可以帮您？";
  });
  gdk_display_close(display);
  EXPECT_TRUE(copied) << "the clipboard holds \"" << text << "\"" << program->Errors();
  Screen("main-window-favourite-copied");
}

// The tab's collect button opens a task window out of sight over the tab's page: parked with
// only its corner on the screen, the button saying "正在采集" until the window has closed
// itself after its run.
TEST_F(MainWindowGuiTest, TheCollectButtonRunsATaskWindowParkedAtTheCorner) {
  auto doc = boost::json::parse(templ).as_object();
  doc["dWiewMode"].as_object()["Dssx"] = false;
  auto profile = Profile("店铺一", server.Url("/red"), "1");
  profile["JSName"] = "采集";
  doc["web2"] = boost::json::array{profile};
  std::ofstream(app / "d.d", std::ios::binary) << boost::json::serialize(doc);
  std::ofstream(app / "js.d", std::ios::binary)
      << R"([{"JSName":"采集","JSall":"","JSall1":"","JSall2":"","JSall3":"","JSall4":"J|2|document.title","JSall5":""}])";
  Start();
  ASSERT_TRUE(Until([&] { return program->Said("running with windows"); })) << program->Errors();
  Window w = 0;
  ASSERT_TRUE(Until([&] { return (w = MainWindowOnScreen()) && Screen().Count(kRed) > 100000; }, 90s))
      << program->Errors();
  int ox = 0, oy = 0;
  ASSERT_TRUE(Origin(w, &ox, &oy));
  // The collect button, seventh in the tab's second row (see main-window-tab-1.png).
  ClickAt(ox + 536, oy + 136);

  const std::string title = "1-店铺一-自动化采集产品给AI";
  // Windows come and go while they are looked at: an X error for one that has just gone
  // only means it is gone.
  XSync(x, False);
  const auto previous_handler = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  const auto task_window = [&]() -> Window {
    Window root_w, parent, *children = nullptr;
    unsigned n = 0;
    Window found = 0;
    if (!XQueryTree(x, DefaultRootWindow(x), &root_w, &parent, &children, &n)) return 0;
    for (unsigned i = 0; i < n && !found; ++i) {
      XWindowAttributes a;
      if (XGetWindowAttributes(x, children[i], &a) && a.map_state == IsViewable && WindowTitle(children[i]) == title)
        found = children[i];
    }
    if (children) XFree(children);
    return found;
  };
  Window task = 0;
  ASSERT_TRUE(Until([&] { return (task = task_window()) != 0; }, 60s)) << program->Errors();
  int tx = 0, ty = 0;
  ASSERT_TRUE(Until([&] { return Origin(task, &tx, &ty) && tx > 0; }, 10s));
  EXPECT_EQ(tx, DisplayWidth(x, DefaultScreen(x)) - 5);
  EXPECT_EQ(ty, DisplayHeight(x, DefaultScreen(x)) - 5);
  Until([&] { return false; }, 1s);  // a moment for the main window to redraw its button
  Screen("main-window-collecting");
  // 4 s start wait, the line's 2 s, then 3 s until it closes itself.
  ASSERT_TRUE(Until([&] { return task_window() == 0; }, 60s)) << program->Errors();
  Until([&] { return false; }, 1s);
  Screen("main-window-collected");
  XSync(x, False);
  XSetErrorHandler(previous_handler);

  ASSERT_TRUE(watcher->ClickMenu(2));
  EXPECT_EQ(program->Wait(), 0) << program->Errors();
}

}  // namespace
}  // namespace ZorvWeb::testing
