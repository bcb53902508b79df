// Speed of the Chromium backend: the round trip of one script, and the time from spawning a
// browser to its first loaded local page. Headless, no traffic beyond this machine.

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <stdexcept>

#include "platform/chromium/chromium_environment.h"
#include "platform/posix/asio_dispatcher.h"
#include "test_http_server.h"

using namespace std::chrono_literals;
using namespace ZorvWeb::platform;
namespace fs = std::filesystem;

namespace {

struct Rig {
  posix::AsioDispatcher dispatcher;
  ZorvWeb::testing::TestHttpServer server;
  std::unique_ptr<chromium::ChromiumLauncher> launcher;
  fs::path temp;
  int folders = 0;

  Rig() {
    auto config = chromium::ChromiumConfig::FromEnvironment().Value();
    config.headless = chromium::HeadlessMode::On;
    config.extra_arguments.push_back("--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1");
    launcher = std::make_unique<chromium::ChromiumLauncher>(dispatcher, config);
    std::string pattern = (fs::temp_directory_path() / "zorv-bench-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp");
    temp = pattern;
    server.Route("/", {200, "text/html", "<title>bench</title><p>bench</p>", {}});
  }
  ~Rig() {
    std::error_code ec;
    fs::remove_all(temp, ec);
  }
  void RunUntil(const std::function<bool()>& done) {
    auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error("timeout");
      dispatcher.Context().run_one_for(20ms);
    }
  }
  template <class T>
  T Await(Task<T> t) {
    RunUntil([&] { return t.Done(); });
    return t.Result();
  }
  std::shared_ptr<BrowserEnvironment> Launch() {
    EnvironmentOptions options;
    options.user_data_folder = (temp / ("p" + std::to_string(++folders))).string();
    auto env = Await(launcher->CreateEnvironment(std::move(options)));
    if (!env) throw std::runtime_error(env.ErrorText());
    return env.Value();
  }
  void Load(WebView& view) {
    bool done = false;
    auto token = view.NavigationCompleted().Add([&](const NavigationCompletedArgs&) { done = true; });
    if (!view.Navigate(server.Url("/"))) throw std::runtime_error("navigate");
    RunUntil([&] { return done; });
    view.NavigationCompleted().Remove(token);
  }
};

void BM_ExecuteScriptRoundTrip(benchmark::State& state) {
  Rig rig;
  auto env = rig.Launch();
  auto view = rig.Await(env->CreateView(ViewPlacement::HiddenTaskView)).Value();
  rig.Load(*view);
  for (auto _ : state) {
    auto r = rig.Await(view->ExecuteScript("({n: document.title.length, t: document.title})"));
    benchmark::DoNotOptimize(r);
  }
  rig.Await(env->Close());
}
BENCHMARK(BM_ExecuteScriptRoundTrip)->Unit(benchmark::kMicrosecond);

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

}  // namespace

BENCHMARK_MAIN();
