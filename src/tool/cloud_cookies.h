#pragma once
// CloudCookieExchange: cookie lists kept by the cloud-cookie service at Tool::CloudCkUrl.
// A download is a GET of base + "?key=" + key whose reply is the Base64 of a CookieListJson;
// an upload POSTs the form "key=<installation>_<five digits>&value=<Base64 of the list>".
// Keys and values are percent-encoded (a "+" of Base64 would otherwise arrive as a blank), and
// only an https address is used: the lists hold session cookies.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/result.h"

namespace ZorvWeb {

namespace platform {
class Dispatcher;
}

struct CloudRequest {
  std::string url;
  std::string method;  // "GET" or "POST"
  std::string body;
  std::string content_type;
  bool operator==(const CloudRequest&) const = default;
};

inline constexpr const char* kCloudFormType = "application/x-www-form-urlencoded";
inline constexpr const char* kCloudKeyRefused = "请输入正确的云CK！";
inline constexpr const char* kCloudBase64Failed = "Base64 decode failed";
// The upload key's number: five decimal digits.
inline constexpr std::int32_t kCloudNumberMin = 10000;
inline constexpr std::int32_t kCloudNumberMax = 99999;

// Every byte but the unreserved A-Z a-z 0-9 "-" "." "_" "~" as "%XX" (upper-case hex).
std::string PercentEncode(std::string_view text);

// Why cookies may not travel to `base`: "" when it is an https address the HTTP client takes.
std::string CloudAddressProblem(const std::string& base);

platform::Result<CloudRequest> CloudDownloadRequest(const std::string& base, const std::string& key);
platform::Result<CloudRequest> CloudUploadRequest(const std::string& base, const std::string& install_id,
                                                  std::int32_t number, const std::string& cookie_list);

// The cookie list a download reply carries. Fails with kCloudKeyRefused for a reply shorter
// than 6 bytes (an unknown key, or a request that failed) and with kCloudBase64Failed for one
// that is not strict Base64.
platform::Result<std::string> ReadCloudDownload(const std::string& reply);

class CloudCookieExchange {
 public:
  // Runs on a worker thread: the reply body, "" on any failure.
  using Transport = std::function<std::string(const CloudRequest&)>;

  // Without a transport the program's HTTP client is used.
  explicit CloudCookieExchange(platform::Dispatcher& dispatcher, Transport transport = {});
  // Waits for the requests still running (each is bounded by the HTTP client's limit); their
  // replies are dropped.
  ~CloudCookieExchange();
  CloudCookieExchange(const CloudCookieExchange&) = delete;
  CloudCookieExchange& operator=(const CloudCookieExchange&) = delete;

  // Dispatcher thread; returns at once. The request runs on a thread of its own; `done` runs
  // on the dispatcher thread with the reply, unless this exchange is gone by then.
  void Send(CloudRequest request, std::function<void(std::string reply)> done);
  // Dispatcher thread: requests sent whose `done` has not run yet.
  int Pending() const { return pending_; }

 private:
  void JoinFinished();

  platform::Dispatcher& dispatcher_;
  Transport transport_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  int pending_ = 0;
  std::mutex mu_;
  std::vector<std::thread> workers_;
  std::vector<std::thread::id> finished_;
};

}  // namespace ZorvWeb
