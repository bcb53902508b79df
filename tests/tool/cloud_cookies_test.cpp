// The cloud-cookie requests, Base64, the installation identifier, the CSPRNG draws, the
// worker that keeps requests off the UI thread, and Tool::ShowDialog.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

#include "platform/sim/sim_dialogs.h"
#include "tool/base64.h"
#include "tool/cloud_cookies.h"
#include "tool/secure_random.h"
#include "tool_fixture.h"

using namespace std::chrono_literals;

namespace ZorvWeb {
namespace {

using platform::DialogResult;

constexpr const char* kBase = "https://ck.example.test/api";

TEST(CloudCookies, PercentEncodingKeepsOnlyTheUnreservedBytes) {
  EXPECT_EQ(PercentEncode("AZaz09-._~"), "AZaz09-._~");
  EXPECT_EQ(PercentEncode("a+b/c=d e&f%"), "a%2Bb%2Fc%3Dd%20e%26f%25");
  EXPECT_EQ(PercentEncode("云"), "%E4%BA%91");
  EXPECT_EQ(PercentEncode(""), "");
}

TEST(CloudCookies, TheUploadBodyIsEncodedByteForByte) {
  // The list's Base64 has "+", "/" and "=" in it: ">>>?" encodes as "Pj4+Pw==", "???" as "Pz8/".
  const std::string list = ">>>?" "???";
  ASSERT_EQ(EncodeBase64(list), "Pj4+Pz8/Pw==");
  const auto request = CloudUploadRequest(kBase, "0123456789abcdef0123456789abcdef", 12345, list);
  ASSERT_TRUE(request) << request.ErrorText();
  EXPECT_EQ(request.Value(), (CloudRequest{kBase, "POST",
                                           "key=0123456789abcdef0123456789abcdef_12345&value=Pj4%2BPz8%2FPw%3D%3D",
                                           "application/x-www-form-urlencoded"}));
}

TEST(CloudCookies, TheDownloadKeyIsEncodedInTheQuery) {
  const auto request = CloudDownloadRequest(kBase, "ab+c/d=e f");
  ASSERT_TRUE(request) << request.ErrorText();
  EXPECT_EQ(request.Value().url, std::string(kBase) + "?key=ab%2Bc%2Fd%3De%20f");
  EXPECT_EQ(request.Value().method, "GET");
  EXPECT_EQ(request.Value().body, "");
}

TEST(CloudCookies, OnlyAnHttpsAddressCarriesCookies) {
  struct Case {
    const char* base;
    bool ok;
  };
  const Case cases[] = {
      {"https://ck.test/api", true},  {"https://127.0.0.1:8443/x", true}, {"http://ck.test/api", false},
      {"HTTPS://ck.test/api", false}, {"ftp://ck.test/", false},          {"", false},
      {"ck.test/api", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CloudAddressProblem(c.base).empty(), c.ok) << c.base;
    EXPECT_EQ(CloudDownloadRequest(c.base, "k").Ok(), c.ok) << c.base;
    EXPECT_EQ(CloudUploadRequest(c.base, "id", 10000, "[]").Ok(), c.ok) << c.base;
  }
  EXPECT_FALSE(CloudUploadRequest(kBase, "", 10000, "[]")) << "no identifier, no upload";
}

TEST(CloudCookies, ADownloadReplyIsDecodedStrictly) {
  struct Case {
    std::string reply;
    std::string list;   // when it reads
    std::string error;  // when it does not
  };
  const Case cases[] = {
      {"W10=", "", kCloudKeyRefused},             // the empty list is too short to be one
      {"", "", kCloudKeyRefused},                 // a failed request
      {"Pj4+Pz8/Pw==", ">>>????", ""},            // "+" "/" "=" kept
      {"Pj4 Pz8/Pw==", "", kCloudBase64Failed},   // a "+" that arrived as a blank
      {"Pj4+Pz8/Pw=", "", kCloudBase64Failed},    // cut short
      {"Pj4+Pz8/Pw==\n", "", kCloudBase64Failed}, // a line break
      {"Pj4+P=8/Pw==", "", kCloudBase64Failed},   // padding inside
      {"Pj4-Pz8_Pw==", "", kCloudBase64Failed},   // the URL alphabet
  };
  for (const auto& c : cases) {
    const auto read = ReadCloudDownload(c.reply);
    if (c.error.empty()) {
      ASSERT_TRUE(read) << c.reply << ": " << read.ErrorText();
      EXPECT_EQ(read.Value(), c.list);
    } else {
      EXPECT_EQ(read.ErrorText(), c.error) << c.reply;
    }
  }
}

TEST(SecureRandom, DrawsStayInTheirBoundsAndReachBoth) {
  std::set<std::int32_t> seen;
  for (int i = 0; i < 2000; ++i) {
    const auto n = SecureRandomInt(1, 4);
    ASSERT_TRUE(n);
    ASSERT_GE(*n, 1);
    ASSERT_LE(*n, 4);
    seen.insert(*n);
  }
  EXPECT_EQ(seen.size(), 4u);
  EXPECT_EQ(SecureRandomInt(7, 7), 7);
  EXPECT_EQ(SecureRandomInt(9, 8).value_or(0) / 2, 4);
  EXPECT_TRUE(SecureRandomInt(INT32_MIN, INT32_MAX));
  const std::string hex = SecureRandomHex(16);
  EXPECT_EQ(hex.size(), 32u);
  EXPECT_NE(hex, SecureRandomHex(16));
}

class InstallIdTest : public testing::ToolTest {};

TEST_F(InstallIdTest, MadeOnceKeptPrivateAndTheSameInTheNextRun) {
  const std::string id = mytool.InstallId();
  ASSERT_EQ(id.size(), 32u);
  EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos);
  struct stat st {};
  ASSERT_EQ(::stat(mytool.InstallIdFile().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(testing::ReadBytes(mytool.InstallIdFile()), id);

  Tool next_run;
  next_run.SetExeDir(app_dir.string());
  EXPECT_EQ(next_run.InstallId(), id);

  Tool elsewhere;
  elsewhere.SetExeDir((app_dir / "other").string());
  std::filesystem::create_directories(app_dir / "other");
  EXPECT_NE(elsewhere.InstallId(), id) << "another installation names itself otherwise";
}

TEST_F(InstallIdTest, AKeptFileThatIsNoIdentifierIsReplaced) {
  testing::WriteBytes(mytool.InstallIdFile(), "not an id");
  const std::string id = mytool.InstallId();
  EXPECT_EQ(id.size(), 32u);
  EXPECT_EQ(testing::ReadBytes(mytool.InstallIdFile()), id);
}

// A transport that holds every request until the test lets it go.
struct Gate {
  std::mutex mu;
  std::condition_variable cv;
  bool open = false;
  std::vector<CloudRequest> seen;
  std::thread::id thread;
  void Open() {
    std::lock_guard lock(mu);
    open = true;
    cv.notify_all();
  }
  CloudCookieExchange::Transport Transport() {
    return [this](const CloudRequest& r) {
      std::unique_lock lock(mu);
      seen.push_back(r);
      thread = std::this_thread::get_id();
      cv.wait(lock, [this] { return open; });
      return std::string("reply to ") + r.url;
    };
  }
};

class ExchangeTest : public testing::ToolTest {
 protected:
  // Real time, because the request runs on a real thread.
  bool RunUntil(const std::function<bool()>& done) {
    for (int i = 0; i < 10000 && !done(); ++i) {
      dispatcher.RunUntilIdle();
      std::this_thread::sleep_for(1ms);
    }
    return done();
  }
};

TEST_F(ExchangeTest, RequestsRunOffTheUiThreadAndAnswerOnIt) {
  Gate gate;
  CloudCookieExchange exchange(dispatcher, gate.Transport());
  std::vector<std::string> replies;
  std::thread::id answered_on;
  exchange.Send({"https://a.test/", "GET", "", kCloudFormType}, [&](std::string r) {
    replies.push_back(r);
    answered_on = std::this_thread::get_id();
  });
  EXPECT_EQ(exchange.Pending(), 1) << "Send returned while the request is held";
  ASSERT_TRUE(RunUntil([&] {
    std::lock_guard lock(gate.mu);
    return !gate.seen.empty();
  }));
  EXPECT_NE(gate.thread, std::this_thread::get_id());
  EXPECT_TRUE(replies.empty());
  gate.Open();
  ASSERT_TRUE(RunUntil([&] { return !replies.empty(); }));
  EXPECT_EQ(replies, std::vector<std::string>{"reply to https://a.test/"});
  EXPECT_EQ(answered_on, std::this_thread::get_id());
  EXPECT_EQ(exchange.Pending(), 0);
}

TEST_F(ExchangeTest, AReplyAfterTheExchangeIsGoneTouchesNothing) {
  Gate gate;
  bool called = false;
  {
    CloudCookieExchange exchange(dispatcher, gate.Transport());
    exchange.Send({"https://a.test/", "GET", "", kCloudFormType}, [&](std::string) { called = true; });
    gate.Open();
  }  // waits for the worker; its posted reply is dropped
  dispatcher.RunUntilIdle();
  EXPECT_FALSE(called);
}

class ShowDialogTest : public testing::ToolTest {
 protected:
  void SetUp() override {
    ToolTest::SetUp();
    mytool.services.dialogs = &dialogs;
  }
  DialogResult Ask(const std::string& buttons) {
    std::optional<DialogResult> got;
    [](Tool& t, std::string b, std::optional<DialogResult>& out) -> platform::Task<void> {
      out = co_await t.ShowDialog(nullptr, "此Ck名字已经存在，是否覆盖？", "确认操作", b);
    }(mytool, buttons, got).Detach();
    dispatcher.RunUntilIdle();
    EXPECT_TRUE(got);
    return got.value_or(DialogResult::None);
  }
  platform::sim::SimDialogs dialogs{dispatcher};
};

TEST_F(ShowDialogTest, TheAnswerIsTheButtonAndTheButtonsAreSplit) {
  dialogs.Answer(DialogResult::Primary);
  EXPECT_EQ(Ask("是|否"), DialogResult::Primary);
  dialogs.Answer(DialogResult::Secondary);
  EXPECT_EQ(Ask("是|否"), DialogResult::Secondary);
  EXPECT_EQ(Ask("是|否|取消"), DialogResult::None) << "dismissed";
  ASSERT_EQ(dialogs.Shown().size(), 3u);
  EXPECT_EQ(dialogs.Shown()[0].content, "此Ck名字已经存在，是否覆盖？");
  EXPECT_EQ(dialogs.Shown()[0].title, "确认操作");
  EXPECT_EQ(dialogs.Shown()[0].buttons, (std::vector<std::string>{"是", "否"}));
  EXPECT_EQ(dialogs.Shown()[2].buttons, (std::vector<std::string>{"是", "否", "取消"}));
  // Four texts: no close button.
  Ask("a|b|c|d");
  EXPECT_EQ(dialogs.Shown().back().buttons, (std::vector<std::string>{"a", "b"}));
}

TEST_F(ShowDialogTest, FewerThanTwoButtonsAskNothing) {
  dialogs.Answer(DialogResult::Primary);
  EXPECT_EQ(Ask("是"), DialogResult::None);
  EXPECT_EQ(Ask(""), DialogResult::None);
  EXPECT_TRUE(dialogs.Shown().empty());
}

}  // namespace
}  // namespace ZorvWeb
