#pragma once
// What the browser benchmarks share: headless Chromium on a loop of their own, a local page
// server with one page at "/", user-data folders under one temporary folder, and waits that
// run the loop. No name lookup leaves this machine.

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "platform/chromium/chromium_config.h"
#include "platform/chromium/chromium_environment.h"
#include "platform/posix/asio_dispatcher.h"
#include "test_http_server.h"

namespace ZorvWeb::bench {

struct BenchBrowser {
  platform::posix::AsioDispatcher dispatcher;
  testing::TestHttpServer server;
  platform::chromium::ChromiumConfig config;
  std::unique_ptr<platform::chromium::ChromiumLauncher> launcher;
  std::filesystem::path temp;
  int folders = 0;

  BenchBrowser() {
    config = platform::chromium::ChromiumConfig::FromEnvironment().Value();
    config.headless = platform::chromium::HeadlessMode::On;
    config.extra_arguments.push_back("--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1");
    launcher = std::make_unique<platform::chromium::ChromiumLauncher>(dispatcher, config);
    std::string pattern = (std::filesystem::temp_directory_path() / "zorv-bench-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp");
    temp = pattern;
    server.Route("/", {200, "text/html", "<title>bench</title><p>bench</p>", {}});
  }
  ~BenchBrowser() {
    std::error_code ec;
    std::filesystem::remove_all(temp, ec);
  }
  BenchBrowser(const BenchBrowser&) = delete;
  BenchBrowser& operator=(const BenchBrowser&) = delete;

  // Runs the loop until `done` holds; throws after a minute.
  void RunUntil(const std::function<bool()>& done) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error("timeout");
      dispatcher.Context().run_one_for(std::chrono::milliseconds(5));
    }
  }
  template <class T>
  T Await(platform::Task<T> t) {
    RunUntil([&] { return t.Done(); });
    return t.Result();
  }
  // Options for a browser on a new user-data folder.
  platform::EnvironmentOptions NewProfile() {
    platform::EnvironmentOptions options;
    options.user_data_folder = (temp / ("p" + std::to_string(++folders))).string();
    return options;
  }
  std::shared_ptr<platform::BrowserEnvironment> Launch() {
    auto env = Await(launcher->CreateEnvironment(NewProfile()));
    if (!env) throw std::runtime_error(env.ErrorText());
    return env.Value();
  }
  // Loads the page at "/" and waits until its navigation has completed.
  void Load(platform::WebView& view) {
    bool done = false;
    auto token = view.NavigationCompleted().Add([&](const platform::NavigationCompletedArgs&) { done = true; });
    if (!view.Navigate(server.Url("/"))) throw std::runtime_error("navigate");
    RunUntil([&] { return done; });
    view.NavigationCompleted().Remove(token);
  }
};

}  // namespace ZorvWeb::bench
