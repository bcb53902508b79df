#include "automation/open_window.h"

#include <boost/json.hpp>
#include <utility>

#include "automation/task_address.h"
#include "automation/window_scripts.h"

namespace ZorvWeb {
namespace json = boost::json;
using namespace std::chrono_literals;

namespace {

constexpr const char* kAccepted = "\"message\":\"OK\"";
constexpr std::int32_t kLastPageAsked = 10;  // result pages 1 to 11 are scanned

std::optional<json::value> Parse(std::string_view text) {
  boost::system::error_code ec;
  json::value value = json::parse(text, ec);
  if (ec) return std::nullopt;
  return value;
}

}  // namespace

std::shared_ptr<OpenWindow> OpenWindow::Create(FinderServices services) {
  return std::make_shared<OpenWindow>(services);
}

OpenWindow::OpenWindow(FinderServices services)
    : AutoRunCore(services.dispatcher, services.confirm, services.messages, kMessageCaption, 5000ms),
      services_(std::move(services)) {}

bool OpenWindow::ReadConfig(std::string_view config_text) {
  ProductTitle.clear();
  Greeting.clear();
  const std::optional<json::value> parsed = Parse(config_text);
  if (!parsed || !parsed->is_object()) return false;
  const json::object& config = parsed->as_object();
  bool ok = true;
  const auto take = [&](const char* key, std::string& out) {
    const json::value* value = config.if_contains(key);
    if (!value) return;
    if (!value->is_string()) {
      ok = false;
      return;
    }
    out = std::string(value->as_string());
  };
  take("zdzkkey", ProductTitle);
  take("zdzkkey2", Greeting);
  return ok;
}

void OpenWindow::Start(std::shared_ptr<TaskPage> page, std::string url) {
  page_ = std::move(page);
  StartUrl = std::move(url);
  navigation_token_ = page_->NavigationCompleted().Add([weak = std::weak_ptr<OpenWindow>(Self())](bool success) {
    if (const auto self = weak.lock()) self->OnNavigationCompleted(success);
  });
  if (!IsWebAddress(StartUrl) || !page_->Navigate(StartUrl)) {
    Stall("搜索页地址打不开：" + StartUrl);
  }
}

void OpenWindow::OnNewWindowRequested(const std::string& uri) {
  if (Running && page_ && IsWebAddress(uri)) page_->Navigate(uri);
}

void OpenWindow::OnNavigationCompleted(bool success) {
  if (!Running) return;
  if (!success) {
    // A listing that does not load would leave the run waiting there for ever.
    if (StepState == 1) Stall("商品页没有打开，客户查找已停止。");
    return;
  }
  if (StepState == 0 && !scanning_) StartListScan().Detach();
  if (StepState == 1) ClickWant().Detach();
  if (StepState == 2 && ChatArmed) SendGreeting().Detach();
}

platform::Task<void> OpenWindow::StartListScan() {
  const auto self = Self();
  co_await dignzhiLIST();
}

platform::Task<bool> OpenWindow::WaitGoOn(std::chrono::milliseconds delay) {
  co_await Wait(delay);
  co_return Running && page_ != nullptr;
}

platform::Task<std::optional<std::string>> OpenWindow::Run(std::string script) {
  if (!Running || !page_) co_return std::nullopt;
  const std::shared_ptr<TaskPage> page = page_;
  std::optional<std::string> result = co_await page->RunScript(std::move(script));
  if (!Running) co_return std::nullopt;
  if (!result) Stall("页面脚本没有运行，客户查找已停止。");
  co_return result;
}

platform::Task<void> OpenWindow::dignzhiLIST() {
  const auto self = Self();
  scanning_ = true;
  struct Done {
    bool& flag;
    ~Done() { flag = false; }
  } done{scanning_};
  if (!co_await WaitGoOn(3s)) co_return;
  const std::optional<std::string> result = co_await Run(window_scripts::CustomerListScript());
  if (!result) co_return;
  std::optional<json::value> value = Parse(*result);
  if (value && value->is_string()) value = Parse(value->as_string());
  if (!value) {
    Stall("结果页的列表读不出来，客户查找已停止。");
    co_return;
  }
  if (value->is_array()) {
    for (const json::value& element : value->as_array()) {
      const json::object* candidate = element.if_object();
      if (!candidate) continue;
      const json::value* userid = candidate->if_contains("userid");
      const json::value* href = candidate->if_contains("href");
      if (!userid || !href || !userid->is_string() || !href->is_string()) continue;
      const std::string address(href->as_string());
      // Only web pages are followed; a listing already queued or greeted is not asked again.
      if (!IsWebAddress(address) || visited_.count(address)) continue;
      const std::string body = "{\"userid\":" + json::serialize(userid->as_string()) + ",\"title\":\"\"}";
      const std::string reply = co_await services_.lookup->Post(ServiceUrl, body, "application/json");
      if (!Running) co_return;
      if (reply.empty()) {
        Stall("AI 服务没有应答（" + ServiceUrl + "），客户查找已停止。");
        co_return;
      }
      if (reply.find(kAccepted) != std::string::npos) {
        visited_.insert(address);
        HrefQueue.push_back(address);
      }
    }
  }
  co_await VisitNext();
}

platform::Task<void> OpenWindow::VisitNext() {
  const auto self = Self();
  if (!Running) co_return;
  if (GreetingsSent > GreetingLimit) {
    CloseDelayed();
    co_return;
  }
  if (HrefQueue.empty()) {
    if (PageNumber <= kLastPageAsked) {
      co_await NextSearchPage();
    } else {
      Stall("已查完第 " + std::to_string(PageNumber) + " 页，客户查找结束。");
    }
    co_return;
  }
  const std::string href = HrefQueue.front();
  HrefQueue.pop_front();
  NavigateItem(href);
}

void OpenWindow::NavigateItem(const std::string& href) {
  if (!Running || !page_) return;
  StepState = 1;
  if (!page_->Navigate(href)) Stall("商品页地址打不开：" + href);
}

platform::Task<void> OpenWindow::ClickWant() {
  const auto self = Self();
  StepState = 2;
  ChatArmed = true;
  if (!co_await WaitGoOn(3s)) co_return;
  co_await Run(window_scripts::WantClickScript());
}

platform::Task<void> OpenWindow::SendGreeting() {
  const auto self = Self();
  ChatArmed = false;
  if (!co_await WaitGoOn(7s)) co_return;
  if (!co_await Run("console.log('nihao');")) co_return;
  if (!co_await Run(window_scripts::GreetingScript(Greeting))) co_return;
  if (!co_await WaitGoOn(4s)) co_return;
  if (!co_await Run(window_scripts::ProductIconScript())) co_return;
  if (!co_await WaitGoOn(3s)) co_return;
  if (!co_await Run(window_scripts::MyItemsScript())) co_return;
  if (!co_await WaitGoOn(3s)) co_return;
  if (!co_await Run(window_scripts::ProductSendScript(ProductTitle))) co_return;
  GreetingsSent += 1;
  // Not armed again: a late load of this chat page must not greet the same poster twice;
  // the next listing's want step arms the chat step for its own chat.
  if (!co_await WaitGoOn(3s)) co_return;
  co_await VisitNext();
}

platform::Task<void> OpenWindow::NextSearchPage() {
  const auto self = Self();
  StepState = -1;
  PageNumber += 1;
  if (!page_->Navigate(StartUrl)) {
    Stall("搜索页地址打不开：" + StartUrl);
    co_return;
  }
  if (!co_await WaitGoOn(4s)) co_return;
  const std::optional<std::string> clicked = co_await Run(window_scripts::PaginationScript(PageNumber));
  if (!clicked) co_return;
  if (*clicked == "\"not_found\"") {
    Stall("搜索结果没有第 " + std::to_string(PageNumber) + " 页，客户查找结束。");
    co_return;
  }
  if (!co_await WaitGoOn(4s)) co_return;
  co_await dignzhiLIST();
}

void OpenWindow::DropPage() {
  if (!page_) return;
  page_->NavigationCompleted().Remove(navigation_token_);
  page_.reset();
}

}  // namespace ZorvWeb
