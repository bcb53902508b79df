#pragma once
// The customer finder's portable core: works through a marketplace search, page after page,
// asks the local AI service about every poster, and greets the accepted ones in the chat with
// a product card. It drives an abstract page (navigate, run a script, completed-navigation
// reports); the window around it makes the page and closes it. Dispatcher thread only.
// Make it with Create: pending steps and the delayed close keep it alive until they end.

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "automation/auto_run_core.h"
#include "automation/service_lookup.h"
#include "automation/task_page.h"
#include "platform/confirm_box.h"
#include "platform/dispatcher.h"
#include "platform/message_box.h"
#include "platform/task.h"

namespace ZorvWeb {

using CloseCallback = std::function<void()>;

// What the core needs from the program.
struct FinderServices {
  platform::Dispatcher& dispatcher;
  std::shared_ptr<ServiceLookup> lookup;  // kept as long as a lookup may be under way
  platform::ConfirmBox& confirm;
  platform::MessageBox& messages;  // says why a run stopped by itself
};

class OpenWindow final : public AutoRunCore {
 public:
  static constexpr const char* kServiceUrl = "http://127.0.0.1:9066/chatzhaofind";
  static constexpr const char* kMessageCaption = "客户查找";

  static std::shared_ptr<OpenWindow> Create(FinderServices services);
  explicit OpenWindow(FinderServices services);  // use Create
  OpenWindow(const OpenWindow&) = delete;
  OpenWindow& operator=(const OpenWindow&) = delete;

  std::string StartUrl;               // the search page, loaded again for every further result page
  std::deque<std::string> HrefQueue;  // listings whose posters the service accepted
  std::string ProductTitle;           // zdzkkey: names the product card to send
  std::string Greeting;               // zdzkkey2: typed into the chat
  std::int32_t PageNumber = 1;
  std::int32_t GreetingLimit = 100;
  std::int32_t GreetingsSent = 0;
  // 0 result list (first load), 1 listing page, 2 chat page, -1 result page being changed.
  std::int32_t StepState = 0;
  bool ChatArmed = false;
  std::string ServiceUrl = kServiceUrl;

  // Takes zdzkkey and zdzkkey2 from the AI service's configuration text. False, with the texts
  // left empty, when it is no JSON object or a key holds no string; a missing key leaves its
  // text empty.
  bool ReadConfig(std::string_view config_text);

  // Starts the run on `page`: follows its completed navigations and loads `url`. Called once.
  // An address other than http(s) is not loaded: the run stops and says why.
  void Start(std::shared_ptr<TaskPage> page, std::string url);

  // A page asks for a new window: it opens in this page instead, when it is http(s).
  void OnNewWindowRequested(const std::string& uri);

 private:
  void DropPage() override;
  void OnNavigationCompleted(bool success);
  platform::Task<void> StartListScan();
  platform::Task<void> dignzhiLIST();
  platform::Task<void> VisitNext();
  void NavigateItem(const std::string& href);
  platform::Task<void> ClickWant();
  platform::Task<void> SendGreeting();
  platform::Task<void> NextSearchPage();

  // Waits, then tells whether the run goes on.
  platform::Task<bool> WaitGoOn(std::chrono::milliseconds delay);
  // Runs a script; nullopt when the run is over or the call failed (then the run stops).
  platform::Task<std::optional<std::string>> Run(std::string script);
  std::shared_ptr<OpenWindow> Self() { return std::static_pointer_cast<OpenWindow>(shared_from_this()); }

  FinderServices services_;
  std::shared_ptr<TaskPage> page_;
  platform::EventToken navigation_token_ = 0;
  // Listings already queued or greeted in this run: a page scanned again greets nobody twice.
  std::set<std::string> visited_;
  bool scanning_ = false;
};

}  // namespace ZorvWeb
