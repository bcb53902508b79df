#include "automation/service_lookup.h"

#include <utility>

#include "tool/http/http_client.h"

namespace ZorvWeb {

HttpServiceLookup::HttpServiceLookup(platform::Dispatcher& dispatcher)
    : dispatcher_(dispatcher), worker_([this] { Work(); }) {}

HttpServiceLookup::~HttpServiceLookup() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
    jobs_.clear();
  }
  wake_.notify_all();
  worker_.join();
}

platform::Task<std::string> HttpServiceLookup::Post(std::string url, std::string body, std::string content_type) {
  platform::Promise<std::string> promise(dispatcher_);
  platform::Future<std::string> reply = promise.GetFuture();
  {
    std::lock_guard lock(mu_);
    jobs_.push_back({std::move(url), std::move(body), std::move(content_type),
                     [d = &dispatcher_, promise](std::string text) {
                       d->Post([promise, text = std::move(text)]() mutable { promise.Set(std::move(text)); });
                     }});
  }
  wake_.notify_one();
  co_return co_await reply;
}

void HttpServiceLookup::Work() {
  for (;;) {
    Job job;
    {
      std::unique_lock lock(mu_);
      wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
      if (stopping_) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    std::string reply = HttpRequest(job.url, "POST", job.body, job.content_type);
    {
      // Delivered under the lock, so that a delivery never races the end of this object.
      std::lock_guard lock(mu_);
      if (stopping_) return;
      job.deliver(std::move(reply));
    }
  }
}

}  // namespace ZorvWeb
