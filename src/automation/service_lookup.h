#pragma once
// Requests to the local AI service made off the UI thread: one worker thread takes them in the
// order they were asked, and each reply comes back on the UI thread.

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/dispatcher.h"
#include "platform/task.h"

namespace ZorvWeb {

class ServiceLookup {
 public:
  virtual ~ServiceLookup() = default;
  // Dispatcher thread; completes on the dispatcher thread with the reply body, "" when the
  // request failed (nothing listens, an error status, the time limit).
  virtual platform::Task<std::string> Post(std::string url, std::string body, std::string content_type) = 0;
};

// Over the program's HTTP client. Whoever makes it keeps it until the dispatcher's last turn
// that could still want a reply; its end waits for the request under way (about 3 s at most)
// and drops the queued ones, whose callers then never resume.
class HttpServiceLookup final : public ServiceLookup {
 public:
  explicit HttpServiceLookup(platform::Dispatcher& dispatcher);
  ~HttpServiceLookup() override;
  HttpServiceLookup(const HttpServiceLookup&) = delete;
  HttpServiceLookup& operator=(const HttpServiceLookup&) = delete;

  platform::Task<std::string> Post(std::string url, std::string body, std::string content_type) override;

 private:
  struct Job {
    std::string url;
    std::string body;
    std::string content_type;
    std::function<void(std::string)> deliver;  // worker thread
  };
  void Work();

  platform::Dispatcher& dispatcher_;
  std::mutex mu_;
  std::condition_variable wake_;
  std::deque<Job> jobs_;
  bool stopping_ = false;
  std::thread worker_;
};

}  // namespace ZorvWeb
