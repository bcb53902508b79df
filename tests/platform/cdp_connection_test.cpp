// The protocol client against a fake browser on a pair of pipes (no browser runs).

#include "platform/chromium/cdp_connection.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <boost/json.hpp>
#include <thread>
#include <vector>

#include "pipe_pair.h"
#include "platform/chromium/cdp_framing.h"
#include "platform/posix/asio_dispatcher.h"
#include "platform/sim/sim_dispatcher.h"

using namespace std::chrono_literals;
using namespace ZorvWeb::platform;
using namespace ZorvWeb::platform::chromium;
namespace json = boost::json;

namespace {

// Answers "Echo" with its parameters, "Fail" with an error, "Emit" with an event on the
// session named in the parameters before the answer; "Raw" writes its "text" parameter as one
// message, with "$ID" in it made the call's id (without one, an answer follows); "Hang" gets
// no answer, "Quit" ends it.
class FakeBrowser : public ZorvWeb::testing::PipePair {
 public:
  FakeBrowser() { thread_ = std::thread([this] { Loop(); }); }
  ~FakeBrowser() { thread_.join(); }

 private:
  void Put(const json::value& v) { PutText(json::serialize(v)); }
  void PutText(const std::string& text) {
    auto framed = FrameMessage(text);
    ASSERT_EQ(::write(peer_write, framed.data(), framed.size()), static_cast<ssize_t>(framed.size()));
  }
  void Loop() {
    CdpFrameSplitter splitter;
    char buf[4096];
    for (;;) {
      ssize_t n = ::read(peer_read, buf, sizeof buf);
      if (n <= 0) return;
      for (auto& text : splitter.Feed(std::string_view(buf, static_cast<std::size_t>(n)))) {
        auto m = json::parse(text, {}, CdpParseOptions()).as_object();
        auto id = m.at("id");
        std::string method(m.at("method").as_string());
        if (method == "Echo") {
          Put(json::object{{"id", id}, {"result", m.at("params")}});
        } else if (method == "Fail") {
          Put(json::object{{"id", id}, {"error", {{"code", -32601}, {"message", "'Fail' wasn't found"}}}});
        } else if (method == "Emit") {
          Put(json::object{{"method", "Page.loadEventFired"},
                           {"params", {{"n", 1}}},
                           {"sessionId", m.at("params").at("session")}});
          Put(json::object{{"id", id}, {"result", json::object{}}});
        } else if (method == "Raw") {
          std::string raw(m.at("params").at("text").as_string());
          auto at = raw.find("$ID");
          if (at != std::string::npos) raw.replace(at, 3, json::serialize(id));
          PutText(raw);
          if (at == std::string::npos) Put(json::object{{"id", id}, {"result", json::object{}}});
        } else if (method == "Quit") {
          ::close(peer_write);
          peer_write = -1;
          return;
        }
      }
    }
  }
  std::thread thread_;
};

// Members are destroyed in reverse order: the fixture lets go of the connection before the fake is
// joined, and the dispatcher goes last, after everything that uses it.
class CdpConnectionTest : public ::testing::Test {
 protected:
  template <class T>
  T Await(Task<T> task) {
    // The dispatcher runs on the test's own thread, so subscribers and closing callbacks run
    // inside this loop and need no lock. Each step blocks for at most 20 ms, which lets the
    // deadline be noticed even when nothing arrives.
    auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!task.Done() && std::chrono::steady_clock::now() < deadline) d_.Context().run_one_for(20ms);
    EXPECT_TRUE(task.Done());
    return task.Result();
  }
  posix::AsioDispatcher d_;
  FakeBrowser peer_;
  std::shared_ptr<CdpConnection> cdp_ = std::make_shared<CdpConnection>(d_);
};

TEST_F(CdpConnectionTest, AnswersMeetTheirCallsEventsTheirSessionAndAClosedPipeFailsWhatWaits) {
  cdp_->Open(peer_.our_write, peer_.our_read);
  std::vector<std::string> seen;
  cdp_->Subscribe("S1", [&](const std::string& m, const json::object& p) {
    seen.push_back("S1 " + m + " " + json::serialize(p));
  });
  cdp_->Subscribe("", [&](const std::string& m, const json::object&) { seen.push_back("browser " + m); });
  bool closed = false;
  cdp_->Closed().Add([&] { closed = true; });

  // One MiB is more than a pipe holds by default, so both the call and its answer have to cross in
  // pieces and be put together again.
  json::object params{{"text", std::string(1 << 20, 'x')}};
  auto echo = Await(cdp_->Call("Echo", params));
  ASSERT_TRUE(echo);
  EXPECT_EQ(echo.Value().at("text").as_string().size(), 1u << 20);
  auto failed = Await(cdp_->Call("Fail"));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.ErrorText(), "'Fail' wasn't found");
  EXPECT_TRUE(cdp_->IsOpen()) << "a protocol error keeps the connection";
  json::object emit{{"session", "S1"}};
  ASSERT_TRUE(Await(cdp_->Call("Emit", emit)));
  // Comparing the whole list also shows that the subscriber for the empty session did not get an
  // event addressed to S1.
  EXPECT_EQ(seen, std::vector<std::string>{R"(S1 Page.loadEventFired {"n":1})"});

  // "Hang" is never answered, so this call can end only through the closing of the pipe that
  // "Quit" brings about.
  auto hanging = cdp_->Call("Hang");
  cdp_->Send("Quit");
  auto after = Await(std::move(hanging));
  ASSERT_FALSE(after);
  EXPECT_FALSE(cdp_->IsOpen());
  EXPECT_TRUE(closed);
  EXPECT_FALSE(Await(cdp_->Call("Echo"))) << "nothing is sent once closed";
}

TEST_F(CdpConnectionTest, FailingASessionEndsOnlyItsOwnWaitingCalls) {
  cdp_->Open(peer_.our_write, peer_.our_read);
  auto page = cdp_->Call("Hang", {}, "S1");
  auto other = cdp_->Call("Hang", {}, "S2");
  auto browser = cdp_->Call("Hang");
  cdp_->FailSession("S1", "the view is closed");
  // The call made without a session must survive this, so an empty session name has to match
  // nothing here instead of matching that call.
  cdp_->FailSession("", "never the browser session");
  auto failed = Await(std::move(page));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.ErrorText(), "the view is closed");
  // Await has stepped the loop since both FailSession calls, so a wrongly failed call would have
  // had the chance to finish by now.
  EXPECT_FALSE(other.Done());
  EXPECT_FALSE(browser.Done());
  EXPECT_TRUE(Await(cdp_->Call("Echo", {}, "S1"))) << "the connection itself goes on";
  cdp_->Send("Quit");
  EXPECT_FALSE(Await(std::move(other)));
  EXPECT_FALSE(Await(std::move(browser)));
}

TEST_F(CdpConnectionTest, AnAnswerThatCannotBeReadFailsItsCallAndOnlyThat) {
  cdp_->Open(peer_.our_write, peer_.our_read);
  // The brackets alone reach kCdpMaxDepth. The message puts them inside two objects, its own and
  // "result", so the whole nests two levels past the bound.
  const std::string deep = std::string(kCdpMaxDepth, '[') + std::string(kCdpMaxDepth, ']');
  struct Case {
    const char* name;
    std::string answer;
  } cases[] = {
      {"a lone surrogate", R"({"id":$ID,"result":{"result":{"type":"string","value":"\ud800"}}})"},
      {"nested past the bound", R"({"id":$ID,"result":{"value":)" + deep + "}}"},
      {"broken syntax", R"({"id":$ID,"result":{"value":[1,}})"},
  };
  std::vector<Task<Result<json::object>>> others;
  for (const auto& c : cases) {
    // A bystander for each case, with an id of its own: it would fail too if an unreadable answer
    // ended more than the call whose id it carries.
    others.push_back(cdp_->Call("Hang"));
    auto& other = others.back();
    json::object raw{{"text", c.answer}};
    // Each text contains "$ID", so the fake sends no second answer, and this call can finish only
    // through the broken message itself.
    auto r = Await(cdp_->Call("Raw", raw));
    ASSERT_FALSE(r) << c.name;
    EXPECT_TRUE(CdpConnection::IsNoAnswer(r.ErrorText())) << c.name << ": " << r.ErrorText();
    EXPECT_NE(r.ErrorText().find("could not be read"), std::string::npos) << r.ErrorText();
    EXPECT_FALSE(other.Done()) << c.name << ": a call it did not answer goes on waiting";
    EXPECT_TRUE(cdp_->IsOpen());
  }
  // A nested value as deep as a page can return comes through whole.
  json::value nested = json::array{};
  // Forty objects around the empty array make 41 levels, params makes 42 and the message around it
  // 43.
  for (int i = 0; i < 40; ++i) nested = json::object{{"a", nested}};
  json::object params{{"v", nested}};
  auto echoed = Await(cdp_->Call("Echo", params));
  ASSERT_TRUE(echoed) << echoed.ErrorText();
  EXPECT_EQ(json::serialize(echoed.Value()), json::serialize(params));
  cdp_->Send("Quit");
  for (auto& other : others) EXPECT_FALSE(Await(std::move(other)));
}

TEST_F(CdpConnectionTest, AnUnreadableMessageWithoutAnIdFailsTheCallsOfItsSession) {
  cdp_->Open(peer_.our_write, peer_.our_read);
  auto s1 = cdp_->Call("Hang", {}, "S1");
  auto s2 = cdp_->Call("Hang", {}, "S2");
  // An event that cannot be read answers nothing: every call goes on.
  json::object event{{"text", R"({"method":"Page.x","sessionId":"S1","params":{"v":"\ud800"}})"}};
  // The text has no "$ID", so a normal answer follows it. The pipe keeps their order, so once this
  // call succeeds the event before it has been handled and the check on s1 means something.
  ASSERT_TRUE(Await(cdp_->Call("Raw", event)));
  EXPECT_FALSE(s1.Done());
  // One that cannot even be told an event or an answer ends what its session waits for.
  json::object garbled{{"text", R"({"sessionId":"S1","\ud800":1})"}};
  // This call runs on S3 while the garbled text names S1. It succeeds because calls are failed by
  // the session written in the message, not by the one that happened to be in use.
  EXPECT_TRUE(Await(cdp_->Call("Raw", garbled, "S3")));
  ASSERT_TRUE(s1.Done());
  auto failed = s1.Result();
  ASSERT_FALSE(failed);
  EXPECT_TRUE(CdpConnection::IsNoAnswer(failed.ErrorText())) << failed.ErrorText();
  EXPECT_FALSE(s2.Done());
  cdp_->Send("Quit");
  EXPECT_FALSE(Await(std::move(s2)));
}

TEST_F(CdpConnectionTest, ACallNotAnsweredInItsTimeFailsAndALateAnswerIsDropped) {
  // A second connection with a short default limit; the fixture's own is never opened in this
  // test. The call with 50 ms is made after the one with the default 150 ms and still has to end
  // first.
  auto cdp = std::make_shared<CdpConnection>(d_, 150ms);
  cdp->Open(peer_.our_write, peer_.our_read);
  auto by_default = cdp->Call("Hang");
  auto own = cdp->Call("Hang", {}, {}, 50ms);
  auto failed = Await(std::move(own));
  ASSERT_FALSE(failed);
  EXPECT_TRUE(CdpConnection::IsTimeOut(failed.ErrorText())) << failed.ErrorText();
  EXPECT_NE(failed.ErrorText().find("Hang timed out after 50 ms"), std::string::npos) << failed.ErrorText();
  auto later = Await(std::move(by_default));
  ASSERT_FALSE(later);
  EXPECT_TRUE(CdpConnection::IsTimeOut(later.ErrorText())) << later.ErrorText();
  // An answer the browser sends for a call given up on meets nobody; the next call is fine.
  json::object late{{"text", R"({"id":1,"result":{}})"}};
  // The explicit 20 s replaces the 150 ms default, so a slow machine does not turn these answered
  // calls into timeouts.
  ASSERT_TRUE(Await(cdp->Call("Raw", late, {}, 20s)));
  EXPECT_TRUE(Await(cdp->Call("Echo", {}, {}, 20s)));
  EXPECT_TRUE(cdp->IsOpen());
  cdp->Send("Quit");
}


// On virtual time, so that the limits are exact; answers still come from the peer's thread.
class CdpConnectionLimitTest : public ::testing::Test {
 protected:
  // Runs what is due now until `done` holds; answers are posted from the reader thread in
  // real time, which this waits for (bounded) without moving the virtual clock.
  void RunUntil(const std::function<bool()>& done) {
    auto bound = std::chrono::steady_clock::now() + 20s;
    while (!done() && std::chrono::steady_clock::now() < bound) {
      // Zero means nothing was due, so the answer is still on its way from the other threads. The
      // short real sleep gives them time without spinning, and virtual time stands still
      // meanwhile.
      if (d_.RunUntilIdle() == 0) std::this_thread::sleep_for(1ms);
    }
    ASSERT_TRUE(done());
  }
  sim::SimDispatcher d_;
  FakeBrowser peer_;
  std::shared_ptr<CdpConnection> cdp_ = std::make_shared<CdpConnection>(d_, 30s);
};

// All four calls start at virtual time 0, and waiting for the echo does not move the clock. The
// steps then add up: 2 s ends the shorter call, 8 s less 1 ms reaches 9.999 s, 1 ms more makes the
// 10 s of the longer one, and another 20 s makes the default 30 s.
TEST_F(CdpConnectionLimitTest, EachCallEndsAtItsOwnLimitWhateverTheOrderOfTheLimits) {
  cdp_->Open(peer_.our_write, peer_.our_read);
  auto by_default = cdp_->Call("Hang");
  auto longer = cdp_->Call("Hang", {}, {}, 10s);
  auto shorter = cdp_->Call("Hang", {}, {}, 2s);
  auto answered = cdp_->Call("Echo", {}, {}, 1s);
  RunUntil([&] { return answered.Done(); });
  EXPECT_TRUE(answered.Result());
  d_.RunFor(2s);
  ASSERT_TRUE(shorter.Done());
  EXPECT_NE(shorter.Result().ErrorText().find("Hang timed out after 2000 ms"), std::string::npos);
  EXPECT_FALSE(longer.Done());
  d_.RunFor(8s - 1ms);
  EXPECT_FALSE(longer.Done()) << "not before its limit";
  d_.RunFor(1ms);
  ASSERT_TRUE(longer.Done());
  EXPECT_TRUE(CdpConnection::IsTimeOut(longer.Result().ErrorText()));
  EXPECT_FALSE(by_default.Done());
  d_.RunFor(20s);
  ASSERT_TRUE(by_default.Done());
  EXPECT_NE(by_default.Result().ErrorText().find("timed out after 30000 ms"), std::string::npos);
  EXPECT_TRUE(cdp_->IsOpen());
  cdp_->Send("Quit");
  // Runs the dispatcher until the end of the pipe has been handled, so the connection closes
  // during the test and not in the middle of teardown.
  RunUntil([&] { return !cdp_->IsOpen(); });
}

TEST_F(CdpConnectionLimitTest, AnsweredCallsLeaveNoTimerBehind) {
  cdp_->Open(peer_.our_write, peer_.our_read);
  // Stays open through all the echoes, so one limit is pending the whole time; this is why a
  // single queued entry is allowed below.
  auto waiting = cdp_->Call("Hang");
  for (int i = 0; i < 50; ++i) {
    auto echo = cdp_->Call("Echo", {{"i", i}});
    RunUntil([&] { return echo.Done(); });
    ASSERT_TRUE(echo.Result());
  }
  // One timer serves every limit: the dispatcher's queue does not grow with the calls made.
  EXPECT_LE(d_.PendingCount(), 1u);
  // The echoes took no virtual time, so 30 s from here is exactly the limit of the waiting call.
  d_.RunFor(30s);
  ASSERT_TRUE(waiting.Done());
  EXPECT_TRUE(CdpConnection::IsTimeOut(waiting.Result().ErrorText()));
  EXPECT_EQ(d_.PendingCount(), 0u) << "nothing waits, so no timer either";
  cdp_->Send("Quit");
  RunUntil([&] { return !cdp_->IsOpen(); });
}

}  // namespace
