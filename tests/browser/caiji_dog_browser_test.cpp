// The script runner in real headless Chromium: its default script, run through a profile's
// open browser control, returns a fixture page's links.

#include <gtest/gtest.h>

#include <boost/json.hpp>

#include "browser/edge_control.h"
#include "browser_fixture.h"
#include "platform/sim/sim_message_box.h"
#include "platform/sim/sim_window_host.h"
#include "tool/tool.h"
#include "windows/caiji_dog.h"

using namespace ZorvWeb;
using namespace std::chrono_literals;
using ZorvWeb::testing::BrowserFixture;

namespace {

class CaijiDogBrowserTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mytool = Tool();
    mytool.SetExeDir(f_.NewFolder("app"));
    std::filesystem::create_directories(mytool.GetExeDir());
    mytool.services.dispatcher = &f_.Dispatcher();
    mytool.services.message_box = &boxes_;
    f_.Server().Route("/links", {200, "text/html; charset=utf-8",
                                 "<!doctype html><title>links</title><body>"
                                 "<a href=\"/one\">1</a> <a class='x' href='two.html'>2</a> "
                                 "<a href=\"/one\">again</a> <a href=\"https://other.test/p?a=1&b=2\">3</a>"
                                 "<a\nhref=\"/newline\">4</a> <a name=\"no-href\">5</a> <area href=\"/area\">"
                                 "<link href=\"/style.css\" rel=stylesheet></body>",
                                 {}});
    auto profile = std::make_shared<EdgeControlModel>();
    profile->IsE(true);
    profile->Url(f_.Server().Url("/links"));
    mytool.mdWiewMode->Items(MakeVector<EdgeControlModel>({profile}));
  }
  void TearDown() override {
    std::weak_ptr<platform::BrowserEnvironment> env = control_ ? control_->Environment() : nullptr;
    mytool.CloseAllBrowsers(true);
    control_.reset();
    f_.RunUntil([&] { return env.expired(); }, 30s);
    mytool = Tool();
  }

  BrowserFixture f_;
  platform::sim::SimMessageBox boxes_;
  EdgeControlPtr control_;
};

TEST_F(CaijiDogBrowserTest, TheLinkListerReturnsThePageLinksInOrderAndDefinesNothing) {
  control_ = EdgeControl::Create({&mytool, &f_.Launcher(), false});
  control_->Index(0);
  ASSERT_TRUE(f_.RunUntil(
      [&] { return control_->Browser() && f_.Eval(*control_->Browser(), "document.title") == "\"links\""; }, 60s))
      << (boxes_.Shown().empty() ? "" : boxes_.Shown().front().text);

  platform::sim::SimWindowHost host;
  CaijiDog window(mytool, host);
  window.Show(0);
  ASSERT_TRUE(f_.RunUntil([&] { return !window.ScriptText().empty(); }));
  window.Button_Click_1();
  ASSERT_TRUE(f_.RunUntil([&] { return !window.ResultText().empty(); }, 60s));
  // From the HTML text: an attribute's "&" as the markup has it, and "<area" begins with "<a" too.
  EXPECT_EQ(boost::json::parse(window.ResultText()),
            boost::json::parse(R"(["/one","two.html","/one","https://other.test/p?a=1&amp;b=2","/newline","/area"])"));
  EXPECT_EQ(f_.Eval(*control_->Browser(), "typeof links + typeof html + typeof match"), "\"undefinedundefinedundefined\"");
}

}  // namespace
