// A profile's start through its browser control against a bare browser launch, each to its
// first loaded local page, in the same run; and the memory of 1, 5 and 10 open profiles.
// Headless, no traffic beyond this machine. The ratio of the two starts is printed at the end.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>

#include "browser/edge_control.h"
#include "platform/chromium/chromium_environment.h"
#include "platform/posix/asio_dispatcher.h"
#include "platform/posix/processes_posix.h"
#include "platform/sim/sim_message_box.h"
#include "process_table.h"
#include "support/bench_browser.h"
#include "test_http_server.h"
#include "tool/page_scripts.h"
#include "tool/tool.h"

using namespace std::chrono_literals;
using namespace ZorvWeb;
using namespace ZorvWeb::platform;
namespace fs = std::filesystem;

namespace {

// Written after the loop of BM_StartToFirstLoad and read by main; both means stay 0 when a filter
// leaves that benchmark out, and main then prints no ratio.
double g_bare_seconds = 0;
double g_profile_seconds = 0;

struct Rig : ZorvWeb::bench::BenchBrowser {
  posix::PosixProcesses processes;
  sim::SimMessageBox boxes;

  Rig() {
    mytool = Tool();
    mytool.SetExeDir((temp / "app").string());
    fs::create_directories(temp / "app");
    mytool.services.dispatcher = &dispatcher;
    mytool.services.processes = &processes;
    mytool.services.message_box = &boxes;
  }
  ~Rig() {
    mytool.CloseAllBrowsers(true);
    RunFor(2s);
    mytool = Tool();
  }
  void RunFor(std::chrono::milliseconds d) {
    auto end = std::chrono::steady_clock::now() + d;
    while (std::chrono::steady_clock::now() < end) dispatcher.Context().run_one_for(5ms);
  }

  // Profiles as a seller keeps them: own user agent, fingerprint on, a watch script.
  void MakeProfiles(int n) {
    std::vector<EdgeControlModelPtr> profiles;
    for (int i = 0; i < n; ++i) {
      auto p = std::make_shared<EdgeControlModel>();
      // The index equals the position in the list, and OpenProfile selects a profile by the same
      // number.
      p->Index(i);
      p->IsE(true);
      p->Url(server.Url("/"));
      auto pt = std::make_shared<DlistHstring>();
      pt->Index(1);
      p->Pt(pt);
      p->Ua("Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/138.0.0.0 Safari/537.36");
      p->IsUa(true);
      p->Issjzw(true);
      p->Xxjc(true);
      profiles.push_back(p);
    }
    mytool.mdWiewMode->Items(MakeVector<EdgeControlModel>(profiles));
    mytool.Scripts[kFingerprintScript] = std::string(page_scripts::fingerprint);
    mytool.Scripts[kPageMonitorScript] = std::string(page_scripts::page_monitor);
  }

  // Opens the profile at `index` and waits for its first page.
  EdgeControlPtr OpenProfile(int index) {
    auto c = EdgeControl::Create({&mytool, launcher.get(), false});
    bool loaded = false;
    // The control owns this event, so a strong pointer captured here would form a cycle and keep
    // the control alive.
    c->BrowserChanged().Add([&loaded, weak = std::weak_ptr<EdgeControl>(c)] {
      auto self = weak.lock();
      if (self && self->Browser()) {
        self->Browser()->NavigationCompleted().Add([&loaded](const NavigationCompletedArgs& a) {
          // A failed navigation does not end the wait: a later success, a dropped OpenFlag or the
          // 60 s limit does.
          if (a.success) loaded = true;
        });
      }
    });
    // Setting the index starts the profile, so the handler above must be in place first. OpenFlag
    // is tested right afterwards, and a false flag without a load is taken as a failed start.
    c->Index(index);
    RunUntil([&] { return loaded || !c->OpenFlag(); });
    if (!loaded) throw std::runtime_error("profile start failed: " + c->LastStartError());
    return c;
  }
};

// One bare launch to its first load, on a folder of its own.
double BareLaunchSeconds(Rig& rig) {
  const auto t0 = std::chrono::steady_clock::now();
  auto env = rig.Launch();
  auto view = rig.Await(env->CreateView(ViewPlacement::TabSlot)).Value();
  rig.Load(*view);
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - t0;
  rig.Await(env->Close());
  return took.count();
}

// One profile start through its control to its first load; its browser has exited on return.
double ProfileStartSeconds(Rig& rig) {
  const auto t0 = std::chrono::steady_clock::now();
  auto c = rig.OpenProfile(0);
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - t0;
  // The pid is read before closing, while the control still has its environment. The local
  // reference is then released so that it does not prolong the environment's life. Another
  // environment type gives -1, which skips the wait below.
  auto env = std::dynamic_pointer_cast<chromium::ChromiumEnvironment>(c->Environment());
  const int pid = env ? env->Pid() : -1;
  env.reset();
  // A process keeps its /proc entry until it is reaped, so the wait that follows covers the
  // reaping as well as the exit.
  mytool.CloseAllBrowsers(false);
  // The next start would wait for this browser to exit: wait here, outside the measured time.
  rig.RunUntil([&] { return pid <= 0 || !fs::exists("/proc/" + std::to_string(pid)); });
  return took.count();
}

// The two in turn within each iteration, so a change in the machine's load hits both alike.
void BM_StartToFirstLoad(benchmark::State& state) {
  Rig rig;
  rig.MakeProfiles(1);
  double bare = 0, profile = 0;
  for (auto _ : state) {
    const double b = BareLaunchSeconds(rig);
    const double p = ProfileStartSeconds(rig);
    bare += b;
    profile += p;
    // Only the two measured spans are reported, without the waits for browsers to exit.
    state.SetIterationTime(b + p);
  }
  const double n = static_cast<double>(state.iterations());
  // The ratio is one of means, not a mean of ratios: totals of 4.0 s and 4.8 s over 8 iterations
  // give 500 ms, 600 ms and 1.2.
  g_bare_seconds = bare / n;
  g_profile_seconds = profile / n;
  state.counters["bare_ms"] = g_bare_seconds * 1000;
  state.counters["profile_ms"] = g_profile_seconds * 1000;
  state.counters["ratio"] = g_profile_seconds / g_bare_seconds;
}

// Children of `pid`, recursively, by walking /proc once.
std::set<int> Tree(int root) {
  std::map<int, std::vector<int>> children;
  for (const auto& p : ZorvWeb::testing::ProcessTable()) children[p.ppid].push_back(p.pid);
  std::set<int> out{root};
  std::vector<int> todo{root};
  while (!todo.empty()) {
    const int p = todo.back();
    todo.pop_back();
    for (int c : children[p]) {
      if (out.insert(c).second) todo.push_back(c);
    }
  }
  return out;
}

// A kB field of a /proc file ("Pss:", "VmRSS:").
double KbField(const std::string& file, const std::string& field) {
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    // For "Pss:   1234 kB", stod skips the blanks and stops before the unit, giving 1234. The
    // colon in the field keeps "Pss_Anon:" from matching. An unreadable file counts as 0.
    if (line.rfind(field, 0) == 0) return std::stod(line.substr(field.size()));
  }
  return 0;
}

// The counters are the result here; the time column also contains the starts, the settling and the
// closing.
void BM_MemoryOfOpenProfiles(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  Rig rig;
  rig.MakeProfiles(n);
  for (auto _ : state) {
    std::vector<EdgeControlPtr> controls;
    for (int i = 0; i < n; ++i) controls.push_back(rig.OpenProfile(i));
    rig.RunFor(2s);  // let the pages settle
    double pss_kb = 0;
    for (const auto& c : controls) {
      auto env = std::dynamic_pointer_cast<chromium::ChromiumEnvironment>(c->Environment());
      if (!env) continue;
      // Pss divides each shared page among the processes mapping it, so it can be summed over a
      // browser's processes, where resident sizes would count shared pages repeatedly.
      for (int pid : Tree(env->Pid())) pss_kb += KbField("/proc/" + std::to_string(pid) + "/smaps_rollup", "Pss:");
    }
    state.counters["browser_pss_MiB"] = pss_kb / 1024;
    // With 5 profiles, 512000 kB becomes 500 MiB in total and 100 MiB per profile.
    state.counters["browser_pss_MiB_per_profile"] = pss_kb / 1024 / n;
    state.counters["own_rss_MiB"] = KbField("/proc/self/status", "VmRSS:") / 1024;
    mytool.CloseAllBrowsers(false);
    rig.RunUntil([&] {
      for (const auto& c : controls) {
        if (c->OpenFlag()) return false;
      }
      return true;
    });
    rig.RunFor(2s);
  }
}

}  // namespace

// Manual time makes the library use the value from SetIterationTime; 8 iterations mean 16 browser
// starts.
BENCHMARK(BM_StartToFirstLoad)->UseManualTime()->Iterations(8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemoryOfOpenProfiles)->Arg(1)->Arg(5)->Arg(10)->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  if (g_bare_seconds > 0 && g_profile_seconds > 0) {
    std::printf("profile start / bare launch to first load: %.0f ms / %.0f ms = %.2fx (goal <= 1.3x)\n",
                g_profile_seconds * 1000, g_bare_seconds * 1000, g_profile_seconds / g_bare_seconds);
  }
  benchmark::Shutdown();
  return 0;
}
