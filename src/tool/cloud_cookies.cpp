#include "tool/cloud_cookies.h"

#include <algorithm>

#include "platform/dispatcher.h"
#include "tool/base64.h"
#include "tool/http/http_client.h"
#include "tool/http/http_url.h"

namespace ZorvWeb {

std::string PercentEncode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                            c == '.' || c == '_' || c == '~';
    if (unreserved) {
      out += ch;
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::string CloudAddressProblem(const std::string& base) {
  if (base.empty()) return "no cloud-cookie address is known (the update check has not given one)";
  const auto url = ParseHttpUrl(base);
  if (!url) return "the cloud-cookie address is not a web address";
  if (url->scheme != "https") return "the cloud-cookie address is not https; cookies are not sent in clear";
  return {};
}

platform::Result<CloudRequest> CloudDownloadRequest(const std::string& base, const std::string& key) {
  if (auto problem = CloudAddressProblem(base); !problem.empty()) return platform::Fail(problem);
  return CloudRequest{base + "?key=" + PercentEncode(key), "GET", "", kCloudFormType};
}

platform::Result<CloudRequest> CloudUploadRequest(const std::string& base, const std::string& install_id,
                                                  std::int32_t number, const std::string& cookie_list) {
  if (auto problem = CloudAddressProblem(base); !problem.empty()) return platform::Fail(problem);
  if (install_id.empty()) return platform::Fail("this installation has no identifier");
  const std::string key = install_id + "_" + std::to_string(number);
  return CloudRequest{base, "POST", "key=" + PercentEncode(key) + "&value=" + PercentEncode(EncodeBase64(cookie_list)),
                      kCloudFormType};
}

platform::Result<std::string> ReadCloudDownload(const std::string& reply) {
  if (reply.size() < 6) return platform::Fail(kCloudKeyRefused);
  const auto bytes = DecodeBase64Strict(reply);
  if (!bytes) return platform::Fail(kCloudBase64Failed);
  return std::string(bytes->begin(), bytes->end());
}

CloudCookieExchange::CloudCookieExchange(platform::Dispatcher& dispatcher, Transport transport)
    : dispatcher_(dispatcher), transport_(std::move(transport)) {
  if (!transport_) {
    transport_ = [](const CloudRequest& r) { return HttpRequest(r.url, r.method, r.body, r.content_type); };
  }
}

CloudCookieExchange::~CloudCookieExchange() {
  *alive_ = false;
  std::vector<std::thread> workers;
  {
    std::lock_guard lock(mu_);
    workers.swap(workers_);
  }
  for (auto& t : workers) t.join();
}

void CloudCookieExchange::JoinFinished() {
  std::lock_guard lock(mu_);
  for (auto id : finished_) {
    auto it = std::find_if(workers_.begin(), workers_.end(), [id](const std::thread& t) { return t.get_id() == id; });
    if (it != workers_.end()) {
      it->join();
      workers_.erase(it);
    }
  }
  finished_.clear();
}

void CloudCookieExchange::Send(CloudRequest request, std::function<void(std::string reply)> done) {
  JoinFinished();
  ++pending_;
  std::weak_ptr<bool> alive = alive_;
  std::lock_guard lock(mu_);
  workers_.emplace_back([this, alive, request = std::move(request), done = std::move(done)]() mutable {
    std::string reply = transport_(request);
    // The exchange outlives this thread (its destructor joins it), so `this` is still here.
    dispatcher_.Post([this, alive, done = std::move(done), reply = std::move(reply)]() mutable {
      const auto flag = alive.lock();
      if (!flag || !*flag) return;
      --pending_;
      JoinFinished();
      if (done) done(std::move(reply));
    });
    std::lock_guard inner(mu_);
    finished_.push_back(std::this_thread::get_id());
  });
}

}  // namespace ZorvWeb
