#pragma once
// The proxy work that goes on beside the UI thread: requests to the proxy source on threads of
// their own, and the forwarders watched right after their start. Tool owns one; its end
// cancels what is pending, so that nothing is handed to a Tool that is gone.

#include <chrono>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace ZorvWeb {

namespace platform {
class Dispatcher;
}

class ProxyWork {
 public:
  using Apply = std::function<void(std::vector<std::string> lines)>;

  ProxyWork() = default;
  // Cancels every fetch and joins its thread: waits for at most one request's length.
  ~ProxyWork();
  ProxyWork(const ProxyWork&) = delete;
  ProxyWork& operator=(const ProxyWork&) = delete;

  // Dispatcher thread; returns at once. Asks `url` on a thread of its own, again and again
  // (at most `max_passes` times, at least once) until `wanted` lines have come. `apply` gets
  // the lines, in order, on the dispatcher thread: when the requests are over, or at `deadline`
  // with what came so far, whichever is first; never after this object is gone.
  void Fetch(platform::Dispatcher& dispatcher, std::string url, std::size_t wanted, int max_passes,
             std::chrono::milliseconds deadline, Apply apply);

  // Dispatcher thread; returns at once. Runs `work` on a thread of its own, then `done` on the
  // dispatcher thread; never after this object is gone (whose end waits for `work`).
  void RunBeside(platform::Dispatcher& dispatcher, std::function<void()> work, std::function<void()> done);

  // The same requests on the calling thread, for a caller without a dispatcher.
  static std::vector<std::string> FetchNow(const std::string& url, std::size_t wanted, int max_passes);

  // Dispatcher thread only: pids of forwarders watched since their start.
  std::set<int> watched_forwarders;

 private:
  struct Job;
  static void Run(std::shared_ptr<Job> job, platform::Dispatcher* dispatcher, std::string url,
                  std::size_t wanted, int max_passes);
  static void HandOver(const std::shared_ptr<Job>& job, platform::Dispatcher* dispatcher);
  static void Deliver(const std::shared_ptr<Job>& job);
  void JoinFinished();

  std::vector<std::pair<std::shared_ptr<Job>, std::thread>> jobs_;
};

}  // namespace ZorvWeb
