// The page monitor in real Chromium, on the page's virtual time: its 5-second snapshots, the
// cleaning rules, the watched element and the first-change rule.

#include <gtest/gtest.h>

#include <string>

#include "page_script_fixture.h"
#include "tool/page_scripts.h"

using ZorvWeb::testing::Filled;
using ZorvWeb::testing::JsEscaped;
using ZorvWeb::testing::PageScriptBrowser;
using ZorvWeb::testing::VirtualClock;
namespace page_scripts = ZorvWeb::page_scripts;

namespace {

class PageMonitorBrowser : public PageScriptBrowser {
 protected:
  // Opens `body` with the monitor watching `watched` (empty: the whole page), on the page's
  // virtual time.
  void OpenWatching(const std::string& watched, const std::string& body) {
    S().Route("/watched",
              {200, "text/html", "<!doctype html><meta charset=utf-8><body>" + body + "</body>", {}});
    for (int attempt = 0; attempt < 5; ++attempt) {
      if (attempt > 0) NewPage();
      AddScript(Filled(std::string(page_scripts::page_monitor), {{"myname1", watched}}));
      AddScript(VirtualClock::StartMark(), false);
      ASSERT_TRUE(Open(S().Url("/watched")));
      clock_ = std::make_unique<VirtualClock>(F(), *view_);
      if (clock_->Pause()) return;
    }
    FAIL() << "the page never paused in time";
  }
  void Set(const std::string& selector, const std::string& text) {
    ASSERT_EQ(Eval("document.querySelector(" + Quoted(selector) + ").textContent = " + Quoted(text) + "; 0"),
              "0");
  }
  // Runs the page to `ms` and gives the reports posted by then.
  std::vector<std::string> At(int ms) {
    EXPECT_TRUE(clock_->RunTo(ms));
    Flush();
    return Reports();
  }

  std::unique_ptr<VirtualClock> clock_;
};

using Strings = std::vector<std::string>;

TEST_F(PageMonitorBrowser, TheFirstSnapshotOnlySetsTheBaselineAndLaterChangesAreReported) {
  OpenWatching("", "<p id=t>one</p>");
  Set("#t", "two");  // before the first snapshot: becomes the baseline, no report
  EXPECT_EQ(At(5100), Strings{});
  Set("#t", "three");
  EXPECT_EQ(At(9900), Strings{});  // the next snapshot is due at 10 s
  EXPECT_EQ(At(10100), Strings{"qudogaochuizithree"});
  EXPECT_EQ(At(15100), Strings{"qudogaochuizithree"});  // unchanged: nothing new
  Set("#t", "two");
  EXPECT_EQ(At(20100), (Strings{"qudogaochuizithree", "qudogaochuizitwo"}));
}

TEST_F(PageMonitorBrowser, RelativeTimesStylesAndWhitespaceAreNoChange) {
  OpenWatching("", "<p id=t>价格100元 3分钟前</p>");
  EXPECT_EQ(At(5100), Strings{});
  int now = 5100;
  // Each text replaces the one before; none of them differs after cleaning.
  for (const char* same :
       {"价格100元 4分钟前", "价格100元 12小时前", "价格100元\n\t 刚刚", "价 格 100 元",
        "价格100元<style>.a { color: red }</style>", "价格100元<STYLE type=x>b{}</STYLE>1分钟前"}) {
    Set("#t", same);
    now += 5000;
    EXPECT_EQ(At(now), Strings{}) << same;
  }
  // Only the first "刚刚" goes; other words and relative times of other units stay.
  Set("#t", "价格100元 刚刚刚刚");
  EXPECT_EQ(At(now += 5000), Strings{"qudogaochuizi价格100元刚刚"});
  Set("#t", "价格100元 3天前");
  EXPECT_EQ(At(now += 5000), (Strings{"qudogaochuizi价格100元刚刚", "qudogaochuizi价格100元3天前"}));
}

TEST_F(PageMonitorBrowser, TheWholePageComparesItsFirst5000Characters) {
  const std::string head(4999, 'x');
  OpenWatching("", "<p id=t>" + head + "ab</p>");
  EXPECT_EQ(At(5100), Strings{});
  Set("#t", head + "ac");  // past the 5000th character
  EXPECT_EQ(At(10100), Strings{});
  Set("#t", head + "zc");
  EXPECT_EQ(At(15100), Strings{"qudogaochuizi" + head + "z"});
}

TEST_F(PageMonitorBrowser, AWatchedElementIsFoundByIdThenNameThenClassTheLaterWinning) {
  struct Case {
    const char* body;
    const char* winner;  // the element whose text is watched
  } cases[] = {
      {"<p id=w>i</p><p name=w>n</p><p class=w>c</p>", ".w"},
      {"<p id=w>i</p><p name=w>n</p><p class=other>c</p>", "[name=w]"},
      {"<p id=w>i</p><p name=x>n</p><p class=other>c</p>", "#w"},
      {"<p id=x>i</p><p name=x>n</p><p class='a w'>c</p><p class=w>second</p>", ".w"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    NewPage();
    OpenWatching("w", std::string(c.body) + "<p id=other>page</p>");
    EXPECT_EQ(At(5100), Strings{});
    int now = 5100;
    for (const char* loser : {"p:nth-of-type(1)", "p:nth-of-type(2)", "p:nth-of-type(3)", "#other"}) {
      if (Eval("document.querySelector(" + Quoted(loser) + ") === document.querySelector(" +
               Quoted(c.winner) + ")") == "true") {
        continue;
      }
      Set(loser, "changed");
      EXPECT_EQ(At(now += 5000), Strings{}) << loser;
    }
    Set(c.winner, "新 消息");
    EXPECT_EQ(At(now += 5000), Strings{"qudogaochuizi新消息"});
  }
}

TEST_F(PageMonitorBrowser, AWatchedNameWithQuotesIsOnlyAName) {
  const std::string name = "a\"b'c\\\"; window.hit = 1; //";
  OpenWatching(JsEscaped(name), "<p id=w>x</p>");
  ASSERT_EQ(Eval("document.querySelector('#w').id = " + Quoted(name) + "; 0"), "0");
  EXPECT_EQ(At(5100), Strings{});
  ASSERT_EQ(Eval("document.getElementById(" + Quoted(name) + ").textContent = 'y'; 0"), "0");
  EXPECT_EQ(At(10100), Strings{"qudogaochuiziy"});
  EXPECT_EQ(Eval("typeof window.hit"), "\"undefined\"");
}

TEST_F(PageMonitorBrowser, AWatchedElementComparesItsFirst66Characters) {
  const std::string head(65, 'y');
  OpenWatching("w", "<div class=w>" + head + "ab</div>");
  EXPECT_EQ(At(5100), Strings{});
  Set(".w", head + "ac");
  EXPECT_EQ(At(10100), Strings{});
  Set(".w", head + "zc");
  EXPECT_EQ(At(15100), Strings{"qudogaochuizi" + head + "z"});
}

TEST_F(PageMonitorBrowser, NoWatchedElementMeansAnEmptySnapshotAndAChangeFromEmptyIsNoReport) {
  OpenWatching("w", "<p id=other>page</p>");
  EXPECT_EQ(At(5100), Strings{});
  Set("#other", "changed");
  EXPECT_EQ(At(10100), Strings{});
  ASSERT_EQ(Eval("document.body.insertAdjacentHTML('beforeend', '<b name=w>first</b>'); 0"), "0");
  EXPECT_EQ(At(15100), Strings{});  // from empty to a text
  Set("[name=w]", "second");
  EXPECT_EQ(At(20100), Strings{"qudogaochuizisecond"});
}

TEST_F(PageMonitorBrowser, ASnapshotThatFailsLeavesTheNextOneTrying) {
  OpenWatching("", "<p id=t>one</p>");
  EXPECT_EQ(At(5100), Strings{});
  // A document without a body: the snapshot throws in that timer call only.
  ASSERT_EQ(Eval("window.keptBody = document.body; document.body.remove(); 0"), "0");
  EXPECT_EQ(At(10100), Strings{});
  ASSERT_EQ(Eval("document.documentElement.appendChild(window.keptBody); keptBody.firstChild.textContent = "
                 "'two'; 0"),
            "0");
  EXPECT_EQ(At(15100), Strings{"qudogaochuizitwo"});
}

TEST_F(PageMonitorBrowser, KeyPressesAndMouseMovementsAreReportedAsActivity) {
  S().Route("/plain", {200, "text/html", "<body style='height:500px'><input id=i autofocus></body>", {}});
  AddScript(Filled(std::string(page_scripts::page_monitor), {{"myname1", ""}}));
  ASSERT_TRUE(Open(S().Url("/plain")));
  // Chromium merges movements within one frame into one event: one at a time.
  MoveMouse(10, 10);
  ASSERT_TRUE(WaitForMessages(1));
  MoveMouse(20, 30);
  ASSERT_TRUE(WaitForMessages(2));
  PressKey();
  ASSERT_TRUE(WaitForMessages(3));
  Flush();
  EXPECT_EQ(messages_, (std::vector<std::string>{"mousemove", "mousemove", "keydown"}));
}

}  // namespace
