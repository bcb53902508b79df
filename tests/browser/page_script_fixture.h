#pragma once
// A page in real Chromium with page scripts registered at document creation, the way the
// browser start registers them, and every string the page posts to the host collected.

#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "browser_fixture.h"
#include "platform/chromium/chromium_web_view.h"

namespace ZorvWeb::testing {

class PageScriptBrowser : public OneBrowserPerSuite {
 protected:
  void SetUp() override {
    ASSERT_TRUE(env_);
    NewPage();
  }
  // Replaces the page by a new one without scripts; the messages start again from none.
  void NewPage() {
    if (view_) view_->Close();
    messages_.clear();
    view_ = F().NewView(*env_);
    ASSERT_TRUE(view_);
    view_->WebMessageReceived().Add([this](const platform::WebMessageReceivedArgs& a) {
      if (a.text) messages_.push_back(*a.text);
    });
  }
  // Registers `script` for every document of the page, as the program stores it: slots of the
  // start-up loader begin with a UTF-8 byte-order mark.
  void AddScript(const std::string& script, bool with_bom = true) {
    auto added =
        F().Await(view_->AddScriptToExecuteOnDocumentCreated((with_bom ? "\xEF\xBB\xBF" : "") + script));
    ASSERT_TRUE(added) << added.ErrorText();
  }
  std::string Eval(const std::string& script) { return F().Eval(*view_, script); }
  bool Open(const std::string& url) { return F().NavigateAndWait(*view_, url); }
  // Waits until the page has posted `count` strings in all.
  bool WaitForMessages(std::size_t count) {
    return F().RunUntil([&] { return messages_.size() >= count; });
  }
  // The strings posted so far, without the activity reports.
  std::vector<std::string> Reports() const {
    std::vector<std::string> out;
    for (const auto& m : messages_) {
      if (m != "keydown" && m != "mousemove") out.push_back(m);
    }
    return out;
  }
  // Posts `marker` from the page and waits for it: everything the page posted before is in by then.
  void Flush(const std::string& marker = "flush") {
    ASSERT_EQ(Eval("window.chrome.webview.postMessage(" + boost::json::serialize(boost::json::value(marker)) +
                   "); 0"),
              "0");
    ASSERT_TRUE(F().RunUntil([&] { return !messages_.empty() && messages_.back() == marker; }));
    messages_.pop_back();
  }

  // Real input through the page's input surface: a key press ("a"), a mouse movement.
  void PressKey() {
    platform::KeyInput key;
    key.type = "keyDown";
    key.key = "a";
    key.code = "KeyA";
    key.text = "a";
    key.windows_virtual_key_code = 65;
    view_->Surface()->DispatchKeyEvent(key);
    key.type = "keyUp";
    key.text.clear();
    view_->Surface()->DispatchKeyEvent(key);
  }
  void MoveMouse(double x, double y) {
    platform::MouseInput move;
    move.type = "mouseMoved";
    move.x = x;
    move.y = y;
    view_->Surface()->DispatchMouseEvent(move);
  }

  static std::string Quoted(const std::string& text) {
    return boost::json::serialize(boost::json::value(text));
  }

  std::vector<std::string> messages_;
};

// Virtual time of a page. A page whose virtual time is paused does not load, so the page loads
// in real time and is paused right after; its timers then fire only as RunTo lets them, at
// offsets from the moment its document was created (as the script registered by StartMark saw
// it).
class VirtualClock {
 public:
  VirtualClock(BrowserFixture& fixture, platform::WebView& view) : fixture_(fixture), view_(view) {
    if (auto* page = dynamic_cast<platform::chromium::ChromiumWebView*>(&view)) {
      connection_ = page->Connection();
      token_ = connection_->Subscribe(page->SessionId(), [this](const std::string& method, const auto&) {
        if (method == "Emulation.virtualTimeBudgetExpired") ++budgets_ended_;
      });
    }
  }
  ~VirtualClock() {
    if (connection_) connection_->Unsubscribe(token_);
  }
  VirtualClock(const VirtualClock&) = delete;
  VirtualClock& operator=(const VirtualClock&) = delete;

  // A document-created script to register right after the scripts whose timers are watched.
  static std::string StartMark() { return "window.__documentStart = performance.now();"; }

  // After the navigation. False when the page already ran `limit` ms of its time (so a timer
  // may have fired unwatched): the caller starts again with a new page.
  bool Pause(int limit = 2500) {
    auto paused = fixture_.Await(
        view_.CallDevToolsProtocolMethod("Emulation.setVirtualTimePolicy", R"({"policy":"pause"})"));
    if (!paused) {
      ADD_FAILURE() << paused.ErrorText();
      return false;
    }
    auto elapsed = fixture_.Eval(view_, "Math.ceil(performance.now() - window.__documentStart)");
    now_ = std::atoi(elapsed.c_str());
    return elapsed != "null" && now_ >= 0 && now_ < limit;
  }
  // Pauses a loaded page and counts its time from now on.
  bool PauseHere() {
    auto paused = fixture_.Await(
        view_.CallDevToolsProtocolMethod("Emulation.setVirtualTimePolicy", R"({"policy":"pause"})"));
    if (!paused) {
      ADD_FAILURE() << paused.ErrorText();
      return false;
    }
    now_ = 0;
    return fixture_.Eval(view_, "window.__documentStart = performance.now(); 0") == "0";
  }
  // Lets the page's time run until `ms` after its document was created; every timer due before
  // then has fired when this returns.
  bool RunTo(int ms) {
    if (ms <= now_) return true;
    const std::string target = std::to_string(ms);
    const std::string mark =
        fixture_.Eval(view_, "(() => { const wait = Math.max(0, window.__documentStart + " + target +
                                 " - performance.now()); setTimeout(() => { window.__virtualNow = " + target +
                                 "; }, wait); return Math.ceil(wait); })()");
    if (mark == "null" || mark.find_first_not_of("0123456789") != std::string::npos) {
      ADD_FAILURE() << "cannot set the time mark: " << mark;
      return false;
    }
    // A timer the page fires late gets a little more time.
    int budget = std::atoi(mark.c_str()) + 1;
    for (int round = 0; round < 100; ++round) {
      if (!Advance(budget)) return false;
      if (fixture_.Eval(view_, "window.__virtualNow || 0") == target) {
        now_ = ms;
        return true;
      }
      budget = 10;
    }
    ADD_FAILURE() << "the page's timers did not reach " << target;
    return false;
  }
  // Waits until `done` holds, letting the page's time run on in steps of `step` ms meanwhile.
  // A socket message that reaches a paused page can wait in a task queue Chromium holds while
  // the page's time stands still, so a wait with the clock paused could last for good. False,
  // and a failure, when the page's time ran `limit` ms first.
  bool RunUntil(const std::function<bool()>& done, int step = 5, int limit = 1000) {
    for (int spent = 0; !done(); spent += step) {
      if (spent >= limit) {
        ADD_FAILURE() << "nothing came in " << limit << " ms of the page's time";
        return false;
      }
      if (!Advance(step)) return false;
      now_ += step;
    }
    return true;
  }

 private:
  // Advances the page's time by `budget` ms and waits until the page says that budget ended.
  // Chromium ends every budget it granted, also one whose time has passed by the time a later
  // one is granted: a new budget asked for before that end would be cut off by it, and the
  // page's time would stand still from there on. So the end is awaited, not the time.
  bool Advance(int budget) {
    if (!connection_) {
      ADD_FAILURE() << "the page's protocol events cannot be followed";
      return false;
    }
    const int before = budgets_ended_;
    auto advanced = fixture_.Await(view_.CallDevToolsProtocolMethod(
        "Emulation.setVirtualTimePolicy", R"({"policy":"advance","budget":)" + std::to_string(budget) + "}"));
    if (!advanced) {
      ADD_FAILURE() << advanced.ErrorText();
      return false;
    }
    return fixture_.RunUntil([&] { return budgets_ended_ > before; });
  }

  BrowserFixture& fixture_;
  platform::WebView& view_;
  int now_ = 0;
  std::shared_ptr<platform::chromium::CdpConnection> connection_;
  platform::EventToken token_ = 0;
  int budgets_ended_ = 0;
};

// A value escaped for a JavaScript string literal, as the host fills placeholders.
inline std::string JsEscaped(const std::string& value) {
  std::string quoted = boost::json::serialize(boost::json::value(value));
  return quoted.substr(1, quoted.size() - 2);
}

// The host's placeholder fill: every occurrence, left to right, pair by pair; values are
// inserted as given (escape them with JsEscaped where they are not plain words or digits).
inline std::string Filled(std::string text, const std::vector<std::pair<std::string, std::string>>& values) {
  for (const auto& [name, value] : values) {
    for (std::size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + value.size())) {
      text.replace(at, name.size(), value);
    }
  }
  return text;
}

}  // namespace ZorvWeb::testing
