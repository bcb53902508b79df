// What the profile manager costs with 1,000 and 10,000 profiles, beside what a user would
// compare it with: a plain list view of as many one-label rows in a window of the same size,
// in the same run. Two numbers each: the time from asking for the window to its first drawn
// frame with the rows on it, and the time per scroll page (one page down, until it is drawn).
// A private Xvfb display.

#include <benchmark/benchmark.h>
#include <gtkmm.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "platform/gtk/gtk_dispatcher.h"
#include "platform/gtk/gtk_toolkit.h"
#include "platform/gtk/window_e_view.h"
#include "platform/sim/sim_shell.h"
#include "common/private_display.h"
#include "tool/tool.h"

using namespace std::chrono_literals;
using namespace ZorvWeb;
namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kScrollPages = 40;

struct Rig {
  testing::Xvfb xvfb;
  fs::path temp;
  std::unique_ptr<platform::gtk::GtkDispatcher> dispatcher;

  void Start() {
    temp = ZorvWeb::bench::StartPrivateDisplay(xvfb, "zorv-mgrbench");
    dispatcher = std::make_unique<platform::gtk::GtkDispatcher>();
    mytool = Tool();
    mytool.services.dispatcher = dispatcher.get();
    mytool.SetExeDir(temp.string());
    mytool.DataFile = (temp / "d.d").string();
    mytool.InitOptionLists();
  }

  void Stop() {
    mytool = Tool();
    dispatcher.reset();
    xvfb.Stop();
    std::error_code ec;
    fs::remove_all(temp, ec);
  }

  static void RunUntil(const std::function<bool()>& done, std::chrono::seconds bound = 120s) {
    bench::RunLoopUntil(done, bound);
  }
  static void Pump(std::chrono::milliseconds d) {
    const auto until = Clock::now() + d;
    RunUntil([&] { return Clock::now() >= until; });
  }
};


void FillProfiles(int n) {
  auto& items = *mytool.mdWiewMode->Items();
  items.Clear();
  const auto& platforms = *mytool.mdWiewMode->PTItems();
  for (int i = 0; i < n; ++i) {
    auto p = std::make_shared<EdgeControlModel>();
    p->Title("店铺" + std::to_string(i));
    p->Url("https://shop" + std::to_string(i) + ".test/");
    p->Dlid("10.0.0." + std::to_string(i % 250) + "|8080|user|pass");
    p->IsE(i % 3 == 0);
    p->Pt(platforms.GetAt(static_cast<std::size_t>(i) % platforms.Size()));
    items.Append(p);
  }
  mytool.EnsureProfiles();
}

// Counts the frames a window has drawn.
class Frames {
 public:
  explicit Frames(Gtk::Window& window) : window_(window) {}
  ~Frames() {
    if (clock_ && id_) g_signal_handler_disconnect(clock_, id_);
  }
  // Once the window is realised.
  void Watch() {
    if (clock_) return;
    clock_ = gtk_widget_get_frame_clock(GTK_WIDGET(window_.gobj()));
    id_ = g_signal_connect(clock_, "after-paint", G_CALLBACK(+[](GdkFrameClock*, gpointer data) {
                             ++*static_cast<int*>(data);
                           }),
                           &count_);
  }
  int Count() const { return count_; }

 private:
  Gtk::Window& window_;
  GdkFrameClock* clock_ = nullptr;
  gulong id_ = 0;
  int count_ = 0;
};

struct Timing {
  double show_ms = 0;
  double page_ms = 0;
  double draw_ms = 0;  // drawing the same rows again, nothing new bound: the part of a page that is drawing
};

// Shows `window`, waits for its first frame with rows, then scrolls `scroll` down page by page.
Timing Measure(Gtk::Window& window, Gtk::ScrolledWindow& scroll, const std::function<void()>& show,
               const std::function<bool()>& rows_there) {
  Frames frames(window);
  const auto start = Clock::now();
  show();
  Rig::RunUntil([&] {
    if (window.get_realized()) frames.Watch();
    return window.get_mapped() && rows_there() && frames.Count() > 0;
  });
  // A frame drawn after the rows were made, so the rows are on it.
  const int drawn = frames.Count();
  Rig::RunUntil([&] { return frames.Count() > drawn; });
  Timing t;
  t.show_ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();

  Rig::Pump(300ms);
  auto adjustment = scroll.get_vadjustment();
  const auto scroll_start = Clock::now();
  int pages = 0;
  // Only pages that move: one past the end would draw nothing.
  for (; pages < kScrollPages && adjustment->get_value() + adjustment->get_page_size() < adjustment->get_upper(); ++pages) {
    const int before = frames.Count();
    adjustment->set_value(adjustment->get_value() + adjustment->get_page_size());
    Rig::RunUntil([&] { return frames.Count() > before; });
  }
  t.page_ms = pages ? std::chrono::duration<double, std::milli>(Clock::now() - scroll_start).count() / pages : 0;

  const auto draw_start = Clock::now();
  for (int i = 0; i < kScrollPages; ++i) {
    const int before = frames.Count();
    window.queue_draw();
    Rig::RunUntil([&] { return frames.Count() > before; });
  }
  t.draw_ms = std::chrono::duration<double, std::milli>(Clock::now() - draw_start).count() / kScrollPages;
  return t;
}

Timing Manager(int n) {
  FillProfiles(n);
  platform::sim::SimShell shell;
  platform::gtk::WindowEView view(mytool, shell);
  Timing t = Measure(view.window(), view.RowsScroll(), [&] { view.host().Activate(); },
                     [&] { return view.RowWidget<Gtk::Entry>(0, "Title") != nullptr; });
  view.manager().CloseWindow(true);
  Rig::Pump(100ms);
  return t;
}

// The anchor: the same number of rows, one label each, in a window of the manager's size.
Timing PlainList(int n) {
  std::vector<Glib::ustring> names;
  names.reserve(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) names.push_back("店铺" + std::to_string(i));
  auto model = Gtk::StringList::create(names);
  auto factory = Gtk::SignalListItemFactory::create();
  int bound = 0;
  factory->signal_setup().connect([](const Glib::RefPtr<Gtk::ListItem>& item) {
    auto* label = Gtk::make_managed<Gtk::Label>();
    label->set_xalign(0);
    item->set_child(*label);
  });
  factory->signal_bind().connect([&bound](const Glib::RefPtr<Gtk::ListItem>& item) {
    auto name = std::dynamic_pointer_cast<Gtk::StringObject>(item->get_item());
    static_cast<Gtk::Label*>(item->get_child())->set_text(name ? name->get_string() : "");
    ++bound;
  });
  Gtk::Window window;
  window.set_default_size(WindowE::kWidth, WindowE::kHeight);
  Gtk::ScrolledWindow scroll;
  Gtk::ListView list(Gtk::NoSelection::create(model), factory);
  scroll.set_child(list);
  window.set_child(scroll);
  Timing t = Measure(window, scroll, [&] { window.present(); }, [&] { return bound > 0; });
  window.hide();
  Rig::Pump(100ms);
  return t;
}

void Compare(benchmark::State& state, int n) {
  Timing project, anchor;
  for (auto _ : state) {
    anchor = PlainList(n);
    project = Manager(n);
  }
  state.counters["show_ms"] = project.show_ms;
  state.counters["anchor_show_ms"] = anchor.show_ms;
  state.counters["show_ratio"] = project.show_ms / anchor.show_ms;
  state.counters["page_ms"] = project.page_ms;
  state.counters["anchor_page_ms"] = anchor.page_ms;
  state.counters["page_ratio"] = project.page_ms / anchor.page_ms;
  state.counters["draw_ms"] = project.draw_ms;
  state.counters["anchor_draw_ms"] = anchor.draw_ms;
  std::printf("%d profiles: show %.1f ms, plain list %.1f ms, ratio %.2f; scroll page %.2f ms, plain list %.2f ms, "
              "ratio %.2f; of a page, drawing alone %.2f ms, plain list %.2f ms\n",
              n, project.show_ms, anchor.show_ms, project.show_ms / anchor.show_ms, project.page_ms, anchor.page_ms,
              project.page_ms / anchor.page_ms, project.draw_ms, anchor.draw_ms);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Rig rig;
  rig.Start();
  // GTK's first window pays for the theme and the fonts, the manager's first for its markup:
  // neither is measured.
  PlainList(100);
  Manager(10);
  for (int n : {1000, 10000}) {
    benchmark::RegisterBenchmark((std::to_string(n) + " profiles/manager vs plain list view").c_str(),
                                 [n](benchmark::State& s) { Compare(s, n); })
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  rig.Stop();
  return 0;
}
