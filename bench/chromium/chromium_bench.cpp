// Speed of the Chromium backend: the round trip of one script, set against a minimal client
// of the same pipe on the same kind of page, and the time from spawning a browser to its
// first loaded local page. Headless, no traffic beyond this machine.

#include <sys/resource.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <boost/json.hpp>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <vector>

#include "platform/chromium/chromium_config.h"
#include "platform/chromium/cdp_mapping.h"
#include "platform/chromium/chromium_environment.h"
#include "platform/posix/asio_dispatcher.h"
#include "raw_pipe_client.h"
#include "support/bench_browser.h"
#include "test_http_server.h"

using namespace std::chrono_literals;
using namespace ZorvWeb::platform;
namespace fs = std::filesystem;

namespace {

constexpr const char* kScript = "({n: document.title.length, t: document.title})";

using Rig = ZorvWeb::bench::BenchBrowser;

void BM_ExecuteScriptRoundTrip(benchmark::State& state) {
  Rig rig;
  auto env = rig.Launch();
  auto view = rig.Await(env->CreateView(ViewPlacement::HiddenTaskView)).Value();
  rig.Load(*view);
  for (auto _ : state) {
    auto r = rig.Await(view->ExecuteScript(kScript));
    if (!r) {
      state.SkipWithError(r.ErrorText().c_str());
      break;
    }
    benchmark::DoNotOptimize(r);
  }
  rig.Await(env->Close());
}
BENCHMARK(BM_ExecuteScriptRoundTrip)->Unit(benchmark::kMicrosecond);

// The anchor: a browser started with the same arguments and given the same setup as a view
// of the program (domains, binding, document script, auto-attach), showing the same page,
// driven by RawPipeClient. Without the same setup the browser itself answers faster.
struct RawPage {
  std::unique_ptr<ZorvWeb::bench::RawPipeClient> client;
  std::string session;

  explicit RawPage(Rig& rig) {
    chromium::LaunchFacts facts;
    facts.as_root = ::geteuid() == 0;
    auto argv = chromium::BuildChromiumArgv(rig.config, rig.NewProfile(), facts);
    if (!argv) throw std::runtime_error(argv.ErrorText());
    client = std::make_unique<ZorvWeb::bench::RawPipeClient>(argv.Value());
    // What the program's environment and view ask of the browser before the first script.
    client->Call("Target.setDiscoverTargets", {{"discover", true}});
    auto targets = client->Call("Target.getTargets", {});
    for (const auto& info : targets.at("targetInfos").as_array()) {
      if (info.as_object().at("type") != "page") continue;
      client->Call("Target.attachToTarget", {{"targetId", info.as_object().at("targetId")}, {"flatten", true}});
      break;
    }
    auto target = client->Call("Target.createTarget", {{"url", "about:blank"}});
    auto attached =
        client->Call("Target.attachToTarget", {{"targetId", target.at("targetId")}, {"flatten", true}});
    session = std::string(attached.at("sessionId").as_string());
    for (const char* domain : {"Page.enable", "Runtime.enable", "Network.enable"}) client->Call(domain, {}, session);
    client->Call("Runtime.addBinding", {{"name", "__benchb"}}, session);
    client->Call("Page.addScriptToEvaluateOnNewDocument",
                 {{"source", chromium::WebViewShimScript("__benchb", "__benchd")}}, session);
    client->Call("Target.setAutoAttach", {{"autoAttach", true}, {"waitForDebuggerOnStart", true}, {"flatten", true}},
                 session);
    client->Call("Page.navigate", {{"url", rig.server.Url("/")}}, session);
    auto deadline = std::chrono::steady_clock::now() + 60s;
    while (boost::json::serialize(Evaluate("document.readyState === 'complete' && document.title")) !=
           R"({"result":{"type":"string","value":"bench"}})") {
      if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error("timeout");
    }
  }
  boost::json::object Evaluate(const char* expression) {
    return client->Call("Runtime.evaluate",
                        {{"expression", expression}, {"returnByValue", true}, {"awaitPromise", false}}, session);
  }
};

double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
  std::nth_element(values.begin(), middle, values.end());
  return *middle;
}

// The program and the anchor take turns, a short run of calls each, so that a machine busy
// with other work slows both alike; the figures are the medians of the single calls, so that
// a burst of other work does not move them. Runs, not single calls: a browser left idle
// between two calls wakes up slower, which would add to both alike and hide part of the
// difference. The time column is that of one turn (kRun calls of each); the counters are per
// call.
void BM_ExecuteScriptVsRawPipe(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  constexpr int kRun = 20;
  Rig rig;
  auto env = rig.Launch();
  auto view = rig.Await(env->CreateView(ViewPlacement::HiddenTaskView)).Value();
  rig.Load(*view);
  RawPage raw(rig);
  std::vector<double> project, anchor;  // µs per call
  auto us = [](Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); };
  // Every thread hand-off puts a thread of this process to sleep: the waits per call count
  // the hand-offs, whatever else the machine is doing.
  auto waits = [] {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_nvcsw);
  };
  double project_waits = 0, anchor_waits = 0;
  for (auto _ : state) {
    double w0 = waits();
    for (int i = 0; i < kRun; ++i) {
      auto t0 = Clock::now();
      auto r = rig.Await(view->ExecuteScript(kScript));
      project.push_back(us(Clock::now() - t0));
      if (!r) state.SkipWithError(r.ErrorText().c_str());
      benchmark::DoNotOptimize(r);
    }
    double w1 = waits();
    for (int i = 0; i < kRun; ++i) {
      auto t0 = Clock::now();
      auto a = raw.Evaluate(kScript);
      anchor.push_back(us(Clock::now() - t0));
      if (!a.contains("result")) state.SkipWithError("no result from the anchor");
      benchmark::DoNotOptimize(a);
    }
    double w2 = waits();
    if (state.error_occurred()) break;
    project_waits += w1 - w0;
    anchor_waits += w2 - w1;
  }
  double p = Median(project), a = Median(anchor);
  state.counters["project_us"] = p;
  state.counters["anchor_us"] = a;
  state.counters["ratio"] = a > 0 ? p / a : 0;
  double calls = static_cast<double>(project.size());
  state.counters["project_waits"] = calls > 0 ? project_waits / calls : 0;
  state.counters["anchor_waits"] = calls > 0 ? anchor_waits / calls : 0;
  rig.Await(env->Close());
}
BENCHMARK(BM_ExecuteScriptVsRawPipe)->Unit(benchmark::kMillisecond)->Iterations(50);

void BM_LaunchToFirstLoadedPage(benchmark::State& state) {
  Rig rig;
  for (auto _ : state) {
    auto env = rig.Launch();
    auto view = rig.Await(env->CreateView(ViewPlacement::TabSlot)).Value();
    rig.Load(*view);
    state.PauseTiming();
    rig.Await(env->Close());
    state.ResumeTiming();
  }
}
BENCHMARK(BM_LaunchToFirstLoadedPage)->Unit(benchmark::kMillisecond)->Iterations(5);

// The console table, then the program's script round trip next to the anchor's and their
// ratio, from the repetition whose ratio is the median (so the three figures belong together).
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& run : runs) {
      if (run.error_occurred || run.run_type != Run::RT_Iteration ||
          run.run_name.function_name != "BM_ExecuteScriptVsRawPipe")
        continue;
      auto counter = [&](const char* name) {
        auto it = run.counters.find(name);
        return it == run.counters.end() ? 0.0 : it->second.value;
      };
      if (counter("anchor_us") > 0)
        turns_.push_back({counter("project_us"), counter("anchor_us"), counter("ratio"), counter("project_waits"),
                          counter("anchor_waits")});
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    if (turns_.empty()) return;
    std::sort(turns_.begin(), turns_.end(), [](const Figures& a, const Figures& b) { return a.ratio < b.ratio; });
    const auto& m = turns_[turns_.size() / 2];
    std::printf(
        "ExecuteScript round trip: project %s us, raw pipe anchor %s us, ratio %s (goal <= 1.10; median of %zu); "
        "thread waits per call: project %s, anchor %s\n",
        Format(m.project, 1).c_str(), Format(m.anchor, 1).c_str(), Format(m.ratio, 3).c_str(), turns_.size(),
        Format(m.project_waits, 2).c_str(), Format(m.anchor_waits, 2).c_str());
    std::fflush(stdout);
  }

 private:
  static std::string Format(double value, int digits) {
    char text[64];
    auto end = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, digits).ptr;
    return std::string(text, end);
  }
  struct Figures {
    double project, anchor, ratio, project_waits, anchor_waits;
  };
  std::vector<Figures> turns_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
