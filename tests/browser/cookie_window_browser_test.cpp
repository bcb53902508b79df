// Cookies and favourites between real profiles in headless Chromium: a list exported from one
// profile's browser and imported into another's through the cookie window, the same trip
// through the cloud-cookie exchange over https to local servers with a CA made here, and the
// favourites page shown, used and saved.

#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <filesystem>
#include <fstream>

#include "browser/edge_control.h"
#include "browser_fixture.h"
#include "close_profiles.h"
#include "platform/sim/sim_message_box.h"
#include "platform/sim/sim_window_host.h"
#include "tool/base64.h"
#include "tool/http/http_client.h"
#include "tool/http/loopback_server.h"
#include "tool/tool.h"
#include "windows/ckwin.h"

using namespace std::chrono_literals;
using namespace ZorvWeb;
using ZorvWeb::testing::BrowserFixture;
using ZorvWeb::testing::CloseEveryProfile;
namespace fs = std::filesystem;
namespace json = boost::json;

namespace {

std::string PercentDecode(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

class CookieWindowBrowser : public ::testing::Test {
 protected:
  void SetUp() override {
    mytool = Tool();
    app_dir_ = f_.NewFolder("app");
    fs::create_directories(fs::path(app_dir_) / "Assets/img");
    fs::copy_file(fs::path(ZORV_SOURCE_DIR) / "assets/app/Assets/img/scj.html",
                  fs::path(app_dir_) / "Assets/img/scj.html");
    mytool.SetExeDir(app_dir_);
    mytool.services.dispatcher = &f_.Dispatcher();
    mytool.services.message_box = &boxes_;
    f_.Server().Route("/start", {200, "text/html; charset=utf-8", "<title>start</title><p>start</p>", {}});
    f_.Server().Route("/login", {200, "text/html; charset=utf-8", "<title>in</title>",
                                 {{"Set-Cookie", "tok=t+1/2=; Path=/; HttpOnly; Max-Age=3600"}}});
    std::vector<EdgeControlModelPtr> profiles;
    for (int i = 0; i < 2; ++i) {
      auto p = std::make_shared<EdgeControlModel>();
      p->Index(i);
      p->IsE(true);
      p->Title("店铺" + std::to_string(i + 1));
      p->Path(std::to_string(i + 1));
      p->Url(f_.Server().Url("/start"));
      profiles.push_back(p);
    }
    mytool.mdWiewMode->Items(MakeVector<EdgeControlModel>(profiles));
    for (int i = 0; i < 2; ++i) {
      auto c = EdgeControl::Create({&mytool, &f_.Launcher(), false});
      controls_.push_back(c);
      c->Index(i);
    }
    for (auto& c : controls_) {
      ASSERT_TRUE(f_.RunUntil([&] { return c->Profile()->IsOpen() || !c->OpenFlag(); }, 60s));
      ASSERT_TRUE(c->Browser()) << c->LastStartError();
      ASSERT_TRUE(WaitLoaded(*c));
    }
    window_ = std::make_unique<CKwin>(mytool, host_);
  }
  void TearDown() override {
    window_.reset();
    CloseEveryProfile(mytool, controls_, f_);
    mytool = Tool();
  }
  bool WaitLoaded(EdgeControl& c) {
    return f_.RunUntil([&] { return c.Browser() && f_.Eval(*c.Browser(), "document.readyState") == "\"complete\""; },
                       30s);
  }
  // Logs profile 0 in: one cookie from the page, one HttpOnly from the server.
  void LogInFirstProfile() {
    auto& view = *controls_[0]->Browser();
    ASSERT_TRUE(f_.NavigateAndWait(view, f_.Server().Url("/login")));
    f_.Eval(view, "document.cookie = 'sid=a+b/c=; max-age=3600'; 1");
  }
  // What the second profile's browser sends to a page of the server now.
  std::string CookiesTheSecondProfileSends() {
    auto& view = *controls_[1]->Browser();
    const auto before = f_.Server().RequestsFor("/start").size();
    EXPECT_TRUE(f_.NavigateAndWait(view, f_.Server().Url("/start")));
    const auto seen = f_.Server().RequestsFor("/start");
    if (seen.size() <= before) return "<no request>";
    const auto it = seen.back().headers.find("cookie");
    return it == seen.back().headers.end() ? "" : it->second;
  }
  void WaitForMessage(std::size_t n) {
    ASSERT_TRUE(f_.RunUntil([&] { return boxes_.Shown().size() >= n; }, 30s));
  }
  void WaitForCloud() {
    ASSERT_TRUE(f_.RunUntil([&] { return !window_->CloudBusy(); }, 30s));
  }

  BrowserFixture f_;
  std::string app_dir_;
  platform::sim::SimMessageBox boxes_;
  platform::sim::SimWindowHost host_;
  std::vector<EdgeControlPtr> controls_;
  std::unique_ptr<CKwin> window_;
};

TEST_F(CookieWindowBrowser, CookiesExportedFromOneProfileAreSentByAnother) {
  LogInFirstProfile();
  EXPECT_EQ(CookiesTheSecondProfileSends(), "");
  window_->ShowForProfile(0);
  f_.Await(window_->ExportCookies_Click());
  const std::string exported = window_->OutputBox();
  ASSERT_NE(exported.find("\"name\":\"tok\""), std::string::npos) << exported;
  ASSERT_NE(exported.find("\"value\":\"a+b/c=\""), std::string::npos) << exported;

  window_->ShowForProfile(1);
  window_->InputBox(exported);
  window_->ImportCookies_Click();
  WaitForMessage(1);
  EXPECT_EQ(boxes_.Shown()[0].text, "导入成功！\n已导入 2 个 Cookie。");
  const std::string sent = CookiesTheSecondProfileSends();
  EXPECT_NE(sent.find("tok=t+1/2="), std::string::npos) << sent;
  EXPECT_NE(sent.find("sid=a+b/c="), std::string::npos) << sent;
  // The page itself reads the one that is not HttpOnly.
  EXPECT_EQ(f_.Eval(*controls_[1]->Browser(), "document.cookie"), "\"sid=a+b/c=\"");
}

TEST_F(CookieWindowBrowser, CookiesTravelThroughTheCloudExchangeOverHttps) {
  ZorvWeb::testing::TestPki pki;
  SetHttpExtraCaFile(pki.ca_file());
  LogInFirstProfile();

  std::string uploaded_value;
  {
    ZorvWeb::testing::LoopbackServer service({ZorvWeb::testing::ServerMode::kReply, ZorvWeb::testing::PlainResponse("ok")},
                                             pki.Issue({"IP:127.0.0.1"}));
    mytool.CloudCkUrl = service.Url("127.0.0.1", "/ck");
    window_->ShowForProfile(0);
    f_.Await(window_->UploadCloudCookies_Click());
    WaitForCloud();
    EXPECT_EQ(window_->OutputBox(), "ok");
    const auto seen = service.requests();
    ASSERT_EQ(seen.size(), 1u);
    const auto body_at = seen[0].find("\r\n\r\n");
    ASSERT_NE(body_at, std::string::npos);
    const std::string body = seen[0].substr(body_at + 4);
    const std::string prefix = "key=" + mytool.InstallId() + "_";
    ASSERT_EQ(body.rfind(prefix, 0), 0u) << body;
    const auto value_at = body.find("&value=");
    ASSERT_EQ(value_at, prefix.size() + 5) << body;
    uploaded_value = PercentDecode(body.substr(value_at + 7));
    const auto list = DecodeBase64Strict(uploaded_value);
    ASSERT_TRUE(list) << uploaded_value;
    EXPECT_EQ(std::string(list->begin(), list->end()), controls_[0]->Profile()->DCCK());
  }
  {
    // The service hands the stored text back for the key.
    ZorvWeb::testing::LoopbackServer service(
        {ZorvWeb::testing::ServerMode::kReply, ZorvWeb::testing::PlainResponse(uploaded_value)},
        pki.Issue({"IP:127.0.0.1"}));
    mytool.CloudCkUrl = service.Url("127.0.0.1", "/ck");
    window_->ShowForProfile(1);
    window_->InputBox(mytool.InstallId() + "_12345");
    window_->ImportCloudCookies_Click();
    WaitForCloud();
    WaitForMessage(1);
    EXPECT_EQ(boxes_.Shown()[0].text, "导入成功！\n已导入 2 个 Cookie。");
    ASSERT_EQ(service.requests().size(), 1u);
    EXPECT_EQ(service.requests()[0].rfind("GET /ck?key=" + mytool.InstallId() + "_12345 HTTP/1.1\r\n", 0), 0u);
  }
  SetHttpExtraCaFile("");
  const std::string sent = CookiesTheSecondProfileSends();
  EXPECT_NE(sent.find("tok=t+1/2="), std::string::npos) << sent;
  EXPECT_NE(sent.find("sid=a+b/c="), std::string::npos) << sent;
}

TEST_F(CookieWindowBrowser, TheFavouritesPageIsShownUsedAndSaved) {
  const fs::path data = fs::path(app_dir_) / "Assets/img/scj.json";
  // Stored text that would end the script if it went in raw.
  std::ofstream(data) << R"([{"title":"</script><img id=bad src=x>","text":"亲，在的"}])";
  auto& c = *controls_[0];
  c.ShowFavorites();
  auto& view = *c.Browser();
  ASSERT_TRUE(f_.RunUntil([&] { return f_.Eval(view, "document.querySelectorAll('#list li').length") == "1"; }, 30s));
  EXPECT_EQ(f_.Eval(view, "document.querySelector('#list .title').textContent"),
            json::serialize(json::value("</script><img id=bad src=x>")));
  EXPECT_EQ(f_.Eval(view, "document.getElementById('bad') === null"), "true");

  f_.Eval(view,
          "document.getElementById('title').value = '地址'; document.getElementById('text').value = '上海';"
          "document.getElementById('add-button').click(); 1");
  ASSERT_TRUE(f_.RunUntil([&] { return f_.Eval(view, "document.body.dataset.saved || ''") != "\"\""; }, 30s));
  std::ifstream in(data);
  const std::string stored{std::istreambuf_iterator<char>(in), {}};
  const auto items = json::parse(stored).as_array();
  ASSERT_EQ(items.size(), 2u) << stored;
  EXPECT_EQ(items[1].at("title"), "地址");
  EXPECT_EQ(items[1].at("text"), "上海");
  EXPECT_EQ(f_.Eval(view, "document.body.dataset.saved"), json::serialize(json::value(stored)));
  EXPECT_EQ((fs::status(data).permissions() & fs::perms::all), fs::perms::owner_read | fs::perms::owner_write);

  // Shown again, the page starts from what was stored.
  c.ShowFavorites();
  ASSERT_TRUE(f_.RunUntil([&] { return f_.Eval(view, "document.querySelectorAll('#list li').length") == "2"; }, 30s));

  // A marketplace page that posts favourites data is not heard.
  f_.Server().Route("/forge", {200, "text/html; charset=utf-8",
                               "<script>chrome.webview.postMessage('qudoscj-[\"forged\"]')</script>", {}});
  ASSERT_TRUE(f_.NavigateAndWait(view, f_.Server().Url("/forge")));
  // The page posted while loading; its message came over the pipe before this answer does.
  EXPECT_EQ(f_.Eval(view, "location.pathname"), "\"/forge\"");
  std::ifstream again(data);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(again), {}), stored);
}

}  // namespace
