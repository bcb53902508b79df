// What the tab view costs, beside a plain 60 fps screencast of the same pages, in one run:
// CPU of this program and of the browsers (each browser with all its processes) for hidden,
// visible idle and interacting tabs, frames per second, and input to visible frame; with
// one profile and with a grid of ten. Real headless Chromium, pages on 127.0.0.1, a private
// Xvfb display, input through XTest.

#include <benchmark/benchmark.h>
#include <dirent.h>
#include <gtkmm.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "platform/chromium/chromium_environment.h"
#include "platform/gtk/gtk_dispatcher.h"
#include "platform/gtk/gtk_web_view_widget.h"
#include "common/private_display.h"
#include "test_http_server.h"

// Xlib last: its macros (Status, Window) would change the names above.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <gdk/x11/gdkx.h>

using namespace std::chrono_literals;
using namespace ZorvWeb::platform;
namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

// CPU seconds of one process (all its threads).
double CpuSeconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), {});
  // The process name sits in parentheses and may itself hold spaces or a ')', so fields are
  // counted from the last ')'. Two characters on is the state, field 3. A process that has gone
  // gives empty text and counts as 0.
  auto close = text.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream rest(text.substr(close + 2));
  std::string field;
  double utime = 0, stime = 0;
  // Only the process's own user and system time is added, not that of reaped children, because
  // Tree lists the live descendants and Measure sums them one by one.
  for (int i = 3; i <= 15 && rest >> field; ++i) {
    if (i == 14) utime = std::stod(field);
    if (i == 15) stime = std::stod(field);
  }
  return (utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// Parent id from the same stat line: the field right after the state. 0 when the process ended
// before it could be read.
pid_t ParentOf(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), {});
  auto close = text.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream rest(text.substr(close + 2));
  std::string state;
  pid_t parent = 0;
  rest >> state >> parent;
  return parent;
}

// A process and all its descendants.
std::vector<pid_t> Tree(pid_t root) {
  // One pass over /proc records who is whose parent. Entries that are not numbers, such as "self",
  // turn into 0 and are skipped.
  std::map<pid_t, pid_t> parents;
  if (DIR* d = ::opendir("/proc")) {
    while (auto* e = ::readdir(d)) {
      pid_t p = static_cast<pid_t>(std::atoi(e->d_name));
      if (p > 0) parents[p] = ParentOf(p);
    }
    ::closedir(d);
  }
  std::vector<pid_t> out{root};
  // The list grows while it is walked, hence the index: push_back can invalidate iterators. With
  // 11 a child of 10 and 12 a child of 11, root 10 gives 10, then 10 11, then 10 11 12.
  for (std::size_t i = 0; i < out.size(); ++i)
    for (auto [p, parent] : parents)
      if (parent == out[i]) out.push_back(p);
  return out;
}

// The animation never ends, so the page keeps producing changes without any input.
const char* kSpinnerPage =
    "<style>html,body{margin:0;height:100%;font:16px sans-serif}.s{width:24px;height:24px;border:4px solid #ccc;"
    "border-top-color:#36c;border-radius:50%;animation:r 1s linear infinite;margin:20px}@keyframes r{to{transform:"
    "rotate(360deg)}}</style><div class=s></div><p>A page with one small spinner.</p>";
// Static until pressed. Each press changes the whole background: white to red first, then red to
// blue and back, so there is a new picture to draw every time.
const char* kClickPage =
    "<style>html,body{margin:0;height:100%}</style><body style='background:#fff' onmousedown="
    "\"document.body.style.background=document.body.style.background=='red'?'blue':'red'\"></body>";

struct Rig {
  ZorvWeb::testing::Xvfb xvfb;
  fs::path temp;
  std::unique_ptr<gtk::GtkDispatcher> dispatcher;
  std::unique_ptr<ZorvWeb::testing::TestHttpServer> server;
  std::unique_ptr<chromium::ChromiumLauncher> launcher;
  // envs[i] and views[i] belong together; Profiles adds to both in the same turn, and they stay
  // open from case to case.
  std::vector<std::shared_ptr<BrowserEnvironment>> envs;
  std::vector<std::shared_ptr<WebView>> views;

  void Start() {
    temp = ZorvWeb::bench::StartPrivateDisplay(xvfb, "zorv-tabbench");
    dispatcher = std::make_unique<gtk::GtkDispatcher>();
    server = std::make_unique<ZorvWeb::testing::TestHttpServer>();
    server->Route("/spinner", {200, "text/html", kSpinnerPage, {}});
    server->Route("/click", {200, "text/html", kClickPage, {}});
    auto config = chromium::ChromiumConfig::FromEnvironment().Value();
    config.headless = chromium::HeadlessMode::On;
    config.extra_arguments.push_back("--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1");
    launcher = std::make_unique<chromium::ChromiumLauncher>(*dispatcher, config);
  }

  // Views go before their browsers, and closing a browser is awaited on the main loop, so the
  // dispatcher outlives both. The folder goes last because the profiles and the display's log are
  // in it.
  void Stop() {
    views.clear();
    for (auto& e : envs) Await(e->Close());
    envs.clear();
    launcher.reset();
    server.reset();
    dispatcher.reset();
    xvfb.Stop();
    std::error_code ec;
    fs::remove_all(temp, ec);
  }

  void RunUntil(const std::function<bool()>& done, std::chrono::seconds bound = 60s) {
    ZorvWeb::bench::RunLoopUntil(done, bound);
  }
  void Pump(std::chrono::milliseconds d) {
    auto until = Clock::now() + d;
    RunUntil([&] { return Clock::now() >= until; });
  }
  template <class T>
  T Await(Task<T> t) {
    RunUntil([&] { return t.Done(); });
    return t.Result();
  }

  // `n` profiles, each its own browser with one page.
  void Profiles(std::size_t n) {
    // Only ever adds: asking for ten after one starts nine more, and asking for fewer closes none.
    while (envs.size() < n) {
      EnvironmentOptions options;
      // Chromium lets one running browser use a data folder, so each gets its own: p0, p1 and so
      // on.
      options.user_data_folder = (temp / ("p" + std::to_string(envs.size()))).string();
      auto env = Await(launcher->CreateEnvironment(std::move(options)));
      if (!env) throw std::runtime_error(env.ErrorText());
      envs.push_back(env.Value());
      auto view = Await(env.Value()->CreateView(ViewPlacement::TabSlot));
      if (!view) throw std::runtime_error(view.ErrorText());
      views.push_back(view.Value());
    }
  }
  void Load(std::size_t n, const std::string& path) {
    for (std::size_t i = 0; i < n; ++i) {
      bool done = false;
      // Subscribed before Navigate so that the event cannot be missed, and removed below because
      // the handler refers to `done`, which lives for one turn.
      auto token = views[i]->NavigationCompleted().Add([&](const NavigationCompletedArgs&) { done = true; });
      (void)views[i]->Navigate(server->Url(path));
      RunUntil([&] { return done; });
      views[i]->NavigationCompleted().Remove(token);
    }
  }

  struct Cpu {
    // 100 is one core fully used, so several busy processes together can pass it.
    double program = 0;  // % of a core
    double browsers = 0;
  };
  // CPU over `window` while the loop runs, with `during` called every 16 ms.
  Cpu Measure(std::size_t n, std::chrono::milliseconds window, const std::function<void()>& during = {}) {
    // The process tree is read afresh on each call, as a browser may start or end processes during
    // the window.
    auto browsers = [&] {
      double s = 0;
      for (std::size_t i = 0; i < n; ++i) {
        auto* env = static_cast<chromium::ChromiumEnvironment*>(envs[i].get());
        for (pid_t p : Tree(env->Pid())) s += CpuSeconds(p);
      }
      return s;
    };
    double b0 = browsers(), p0 = CpuSeconds(::getpid());
    auto t0 = Clock::now();
    while (Clock::now() - t0 < window) {
      if (during) during();
      Pump(16ms);
    }
    // Divides by the time that really passed, since the last Pump can run beyond the window. 3 CPU
    // seconds over 6 s is 50 %.
    double secs = std::chrono::duration<double>(Clock::now() - t0).count();
    return {100 * (CpuSeconds(::getpid()) - p0) / secs, 100 * (browsers() - b0) / secs};
  }
};

Rig* g_rig = nullptr;

// A window with `n` tab views (a grid of five columns), shown.
struct TabWindow {
  std::unique_ptr<Gtk::Window> window;
  // Owned by the grid in the window; these pointers are good only as long as the window is.
  std::vector<gtk::GtkWebViewWidget*> widgets;
  TabWindow(Rig& rig, std::size_t n, gtk::GtkWebViewOptions options) {
    window = std::make_unique<Gtk::Window>();
    window->set_decorated(false);
    auto* grid = Gtk::make_managed<Gtk::Grid>();
    grid->set_row_homogeneous(true);
    grid->set_column_homogeneous(true);
    for (std::size_t i = 0; i < n; ++i) {
      auto* w = Gtk::make_managed<gtk::GtkWebViewWidget>(*rig.dispatcher, rig.views[i], options);
      // Five to a row: widget 7 goes to column 2, row 1.
      grid->attach(*w, static_cast<int>(i % 5), static_cast<int>(i / 5));
      widgets.push_back(w);
    }
    window->set_child(*grid);
    // Ten tabs make two rows of five, so each gets about 254 by 395 pixels.
    window->set_default_size(n == 1 ? 1280 : 1270, n == 1 ? 800 : 790);
    window->present();
    // Waits for a first frame from every widget, so that start-up is not measured.
    rig.RunUntil([&] {
      for (auto* w : widgets)
        if (w->FramesDrawn() == 0) return false;
      return true;
    });
  }
  ~TabWindow() {
    window->hide();
    window.reset();
  }
  // A running total since the widgets were made; callers take the difference of two readings.
  std::uint64_t Frames() const {
    std::uint64_t f = 0;
    for (auto* w : widgets) f += w->FramesDrawn();
    return f;
  }
};

gtk::GtkWebViewOptions PlainScreencast() {
  gtk::GtkWebViewOptions o;
  o.frame_rate.quiet_after = std::chrono::hours(1);  // never quiet: always 60 fps
  return o;
}

// At 100 clock ticks per second, one tick is under 0.2 % of a core over this window.
constexpr auto kWindow = 6000ms;

// A negative fps means it was not measured and leaves the counter out; 0 is a real result and is
// shown.
void Report(benchmark::State& state, const Rig::Cpu& cpu, double fps = -1) {
  state.counters["cpu_program_%"] = cpu.program;
  state.counters["cpu_browsers_%"] = cpu.browsers;
  if (fps >= 0) state.counters["fps"] = fps;
}

void MovePointer(Display* d, int x, int y) {
  // -1 is the screen the pointer is on, and CurrentTime, which is 0, stands for no delay. The
  // flush sends the event now instead of leaving it in Xlib's buffer.
  XTestFakeMotionEvent(d, -1, x, y, CurrentTime);
  XFlush(d);
}

// `kind` is 0 for hidden, 1 for visible and idle, 2 for the plain screencast, 3 for a moving
// pointer.
void Tabs(benchmark::State& state, std::size_t n, int kind) {
  auto& rig = *g_rig;
  for (auto _ : state) {
    rig.Profiles(n);
    rig.Load(n, "/spinner");
    Rig::Cpu cpu;
    double fps = -1;
    if (kind == 0) {
      // Hidden: the pages run, nothing is drawn (the page's own cost).
      TabWindow w(rig, n, {});
      // The constructor has already waited for frames, so this hides a working view; the second
      // after it keeps the change itself out of the measurement.
      w.window->hide();
      rig.Pump(1000ms);
      cpu = rig.Measure(n, kWindow);
    } else {
      TabWindow w(rig, n, kind == 2 ? PlainScreencast() : gtk::GtkWebViewOptions{});
      Display* d = gdk_x11_display_get_xdisplay(gdk_display_get_default());
      if (kind == 1) rig.Pump(3000ms);  // quiet long enough for stills
      auto f0 = w.Frames();
      auto t0 = Clock::now();
      int step = 0;
      cpu = rig.Measure(n, kWindow, kind == 3 ? std::function<void()>([&] {
        // x runs from 100 to 299 and starts again, so each call really moves the pointer.
        MovePointer(d, 100 + (step++ % 200), 300);
      })
                                             : std::function<void()>());
      // Frames per second of one tab: 3600 frames from ten tabs in 6 s is 60.
      fps = (w.Frames() - f0) / std::chrono::duration<double>(Clock::now() - t0).count() / static_cast<double>(n);
    }
    Report(state, cpu, fps);
  }
}

// Input to the first frame drawn after it, on a page that changes only on input.
void Latency(benchmark::State& state, bool from_idle) {
  auto& rig = *g_rig;
  for (auto _ : state) {
    rig.Profiles(1);
    rig.Load(1, "/click");
    TabWindow w(rig, 1, {});
    Display* d = gdk_x11_display_get_xdisplay(gdk_display_get_default());
    std::vector<double> ms;
    for (int i = 0; i < 10; ++i) {
      if (from_idle) {
        // The previous round's input set the view streaming, so each round waits for it to fall
        // back to stills.
        rig.RunUntil([&] { return w.widgets[0]->Mode() == FrameMode::Stills; });
      } else {
        MovePointer(d, 400 + i, 400);  // streaming: the user is moving the mouse
        rig.Pump(200ms);
      }
      bool drawn = false;
      auto token = w.widgets[0]->FrameDrawn().Add([&] { drawn = true; });
      MovePointer(d, 400 + i, 400);
      auto t0 = Clock::now();
      XTestFakeButtonEvent(d, 1, True, CurrentTime);
      // The page reacts to the press; the release frees the button so that the next round can
      // press it again.
      XTestFakeButtonEvent(d, 1, False, CurrentTime);
      XFlush(d);
      rig.RunUntil([&] { return drawn; });
      ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
      w.widgets[0]->FrameDrawn().Remove(token);
      // Lets late frames of this change pass before the next round listens for its own.
      rig.Pump(100ms);
    }
    std::sort(ms.begin(), ms.end());
    // With ten samples this is the sixth smallest, the upper of the two middle ones.
    state.counters["input_to_frame_median_ms"] = ms[ms.size() / 2];
    state.counters["input_to_frame_max_ms"] = ms.back();
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Rig rig;
  g_rig = &rig;
  rig.Start();
  // One iteration each: a case times its own window and sets its counters outright, so a further
  // pass would overwrite them.
  auto add = [](const char* name, auto fn) { benchmark::RegisterBenchmark(name, fn)->Iterations(1)->Unit(benchmark::kSecond); };
  add("1 profile/hidden tab (page alone)", [](benchmark::State& s) { Tabs(s, 1, 0); });
  add("1 profile/visible idle, tab view", [](benchmark::State& s) { Tabs(s, 1, 1); });
  add("1 profile/visible, plain 60 fps screencast", [](benchmark::State& s) { Tabs(s, 1, 2); });
  add("1 profile/interacting, tab view", [](benchmark::State& s) { Tabs(s, 1, 3); });
  add("1 profile/input to frame, while interacting", [](benchmark::State& s) { Latency(s, false); });
  add("1 profile/input to frame, from idle", [](benchmark::State& s) { Latency(s, true); });
  // The ten-profile cases come after the single ones because browsers stay open; nine extra
  // spinners would otherwise load the machine during those.
  add("10 profiles/all hidden (pages alone)", [](benchmark::State& s) { Tabs(s, 10, 0); });
  add("10 profiles/grid visible idle, tab view", [](benchmark::State& s) { Tabs(s, 10, 1); });
  add("10 profiles/grid visible, plain 60 fps screencast", [](benchmark::State& s) { Tabs(s, 10, 2); });
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // Rig has no destructor that closes the browsers in order, so this call has to do it.
  rig.Stop();
  return 0;
}
