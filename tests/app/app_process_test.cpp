// The program as a real process, in an application folder of the test's own.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/asio.hpp>
#include <boost/json.hpp>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <thread>

#include "support/program_process.h"

namespace fs = std::filesystem;

namespace {

using ZorvWeb::testing::ProgramProcess;

std::string Read(const fs::path& p) { return ZorvWeb::testing::ReadFile(p); }
bool WaitFor(const std::function<bool()>& cond) { return ZorvWeb::testing::WaitUntil(cond); }

// The program headless, with the test's own runtime folder and any further variables.
struct Proc : ProgramProcess {
  Proc(const fs::path& exe, const fs::path& runtime, const fs::path& err,
       std::map<std::string, std::optional<std::string>> env = {})
      : ProgramProcess(exe, WithHeadless(std::move(env), runtime), err), pid(Pid()) {}
  static std::map<std::string, std::optional<std::string>> WithHeadless(
      std::map<std::string, std::optional<std::string>> env, const fs::path& runtime) {
    env["XDG_RUNTIME_DIR"] = runtime.string();
    env["DISPLAY"] = std::nullopt;
    env["WAYLAND_DISPLAY"] = std::nullopt;
    return env;
  }
  const pid_t pid;
};

// Whether the data file parses and holds `n` profiles: the program saves the two default
// profiles it adds at the first start soon after adding them.
bool HoldsProfiles(const fs::path& data_file, std::size_t n) {
  boost::system::error_code ec;
  const auto v = boost::json::parse(Read(data_file), ec);
  if (ec || !v.is_object()) return false;
  const auto* web2 = v.as_object().if_contains("web2");
  return web2 && web2->is_array() && web2->as_array().size() == n;
}

// Rewrites the data file with white space around it and returns the compact form: the
// program's own saves are compact, so a later save shows.
std::string PadByHand(const fs::path& data_file) {
  const std::string compact = Read(data_file);
  std::ofstream(data_file, std::ios::binary | std::ios::trunc) << " " << compact << "\n";
  return compact;
}

// An application folder of the test's own, with the shipped files and the program.
struct AppFolder {
  fs::path root, app, runtime;
  AppFolder() {
    char tmpl[] = "/tmp/zorv-appproc-XXXXXX";
    root = ::mkdtemp(tmpl);
    app = root / "应用";
    runtime = root / "run";
    fs::create_directories(app);
    fs::create_directories(runtime);
    fs::permissions(runtime, fs::perms::owner_all);
    fs::copy(fs::path(ZORV_SOURCE_DIR) / "assets/app", app, fs::copy_options::recursive);
    fs::copy_file(ZORVWEB_EXE, app / "zorvweb");
  }
  ~AppFolder() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
};

}  // namespace

TEST(AppProcess, SecondStartPointsAtTheFirstAndTheFirstSavesOnSigterm) {
  AppFolder f;
  const fs::path& app = f.app;
  Proc first(app / "zorvweb", f.runtime, f.root / "first.err");
  ASSERT_TRUE(WaitFor([&] { return fs::exists(f.runtime / "zorvweb" / "zorvweb.sock"); }))
      << Read(f.root / "first.err");
  ASSERT_TRUE(WaitFor([&] { return HoldsProfiles(app / "d.d", 2); })) << Read(f.root / "first.err");
  const std::string saved = PadByHand(app / "d.d");
  const std::string before = Read(app / "d.d");

  Proc second(app / "zorvweb", f.runtime, f.root / "second.err");
  EXPECT_EQ(second.Wait(), 0);
  EXPECT_NE(Read(f.root / "second.err").find("程序已在运行中！在右下角找！"), std::string::npos);
  EXPECT_EQ(Read(app / "d.d"), before);  // the second copy changed nothing

  ASSERT_EQ(::kill(first.pid, SIGTERM), 0);
  EXPECT_EQ(first.Wait(), 0);
  EXPECT_EQ(Read(app / "d.d"), saved);  // the exit saved the two default profiles again
  EXPECT_EQ(Read(f.root / "first.err").find("导入失败"), std::string::npos);
}

TEST(AppProcess, AKillLosesNothingThatWasChangedASecondBefore) {
  AppFolder f;
  Proc p(f.app / "zorvweb", f.runtime, f.root / "err");
  // The first start adds the two default profiles; they reach the disk without any exit.
  ASSERT_TRUE(WaitFor([&] { return HoldsProfiles(f.app / "d.d", 2); })) << Read(f.root / "err");
  ASSERT_EQ(::kill(p.pid, SIGKILL), 0);
  EXPECT_EQ(p.Wait(), 128 + SIGKILL);
  EXPECT_TRUE(HoldsProfiles(f.app / "d.d", 2));
  for (const auto& e : fs::directory_iterator(f.app)) {
    EXPECT_EQ(e.path().filename().string().find(".tmp-"), std::string::npos) << e.path();
  }
}

TEST(AppProcess, EveryEndingSignalTakesTheOrderlyExit) {
  for (const int sig : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(::strsignal(sig));
    AppFolder f;
    Proc p(f.app / "zorvweb", f.runtime, f.root / "err");
    ASSERT_TRUE(WaitFor([&] { return HoldsProfiles(f.app / "d.d", 2); })) << Read(f.root / "err");
    const std::string compact = PadByHand(f.app / "d.d");
    ASSERT_EQ(::kill(p.pid, sig), 0);
    EXPECT_EQ(p.Wait(), 0) << Read(f.root / "err");
    EXPECT_EQ(Read(f.app / "d.d"), compact);  // saved at exit
  }
}

// A signal while the program is still starting (here: waiting for the update check's answer)
// is not lost to the default action: once the loop runs, it takes the orderly exit.
TEST(AppProcess, ASignalDuringStartUpTakesTheOrderlyExitOnceRunning) {
  namespace asio = boost::asio;
  asio::io_context io;
  asio::ip::tcp::acceptor acceptor(io, asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  AppFolder f;
  Proc p(f.app / "zorvweb", f.runtime, f.root / "err",
         {{"ZORV_PRODUCT_SITE", "http://127.0.0.1:" + std::to_string(acceptor.local_endpoint().port())}});

  asio::ip::tcp::socket socket(io);
  acceptor.accept(socket);
  std::string request;
  asio::read_until(socket, asio::dynamic_buffer(request), "\r\n\r\n");
  EXPECT_EQ(request.rfind("GET /up/vrelk.json ", 0), 0u) << request;
  // The program is inside its start-up now, before its loop.
  ASSERT_EQ(::kill(p.pid, SIGTERM), 0);
  const std::string body = R"({"latestVersionCode":0})";
  const std::string answer = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
                             "\r\nConnection: close\r\n\r\n" + body;
  boost::system::error_code ec;
  asio::write(socket, asio::buffer(answer), ec);
  socket.close();

  EXPECT_EQ(p.Wait(), 0) << Read(f.root / "err");
  EXPECT_TRUE(HoldsProfiles(f.app / "d.d", 2)) << Read(f.root / "err");
}
