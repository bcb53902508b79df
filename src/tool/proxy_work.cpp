#include "tool/proxy_work.h"

#include <atomic>
#include <mutex>

#include "platform/dispatcher.h"
#include "tool/tool.h"

namespace ZorvWeb {
namespace {

std::vector<std::string> AskSource(const std::string& url) {
  return Tool::SplitLines(Tool::HttpRequest(url, "GET", "", "application/x-www-form-urlencoded"));
}

}  // namespace

struct ProxyWork::Job {
  std::mutex mu;
  bool handed_over = false;  // `apply` has run or is running: the requests stop
  bool cancelled = false;    // the owner is gone: nothing is posted or applied any more
  std::vector<std::string> lines;
  Apply apply;  // made, run and dropped on the dispatcher thread only
  std::atomic<bool> worker_done{false};
};

ProxyWork::~ProxyWork() {
  for (auto& [job, thread] : jobs_) {
    Apply dropped;
    {
      std::lock_guard lock(job->mu);
      job->cancelled = true;
      dropped = std::move(job->apply);
    }
  }
  for (auto& [job, thread] : jobs_) thread.join();
}

std::vector<std::string> ProxyWork::FetchNow(const std::string& url, std::size_t wanted, int max_passes) {
  std::vector<std::string> lines;
  for (int pass = 0; pass < max_passes; ++pass) {
    auto got = AskSource(url);
    lines.insert(lines.end(), std::make_move_iterator(got.begin()), std::make_move_iterator(got.end()));
    if (lines.size() >= wanted) break;
  }
  return lines;
}

void ProxyWork::Fetch(platform::Dispatcher& dispatcher, std::string url, std::size_t wanted, int max_passes,
                      std::chrono::milliseconds deadline, Apply apply) {
  JoinFinished();
  auto job = std::make_shared<Job>();
  job->apply = std::move(apply);
  dispatcher.PostAfter(deadline, [job] { Deliver(job); });
  std::thread worker(Run, job, &dispatcher, std::move(url), wanted, max_passes);
  jobs_.emplace_back(std::move(job), std::move(worker));
}

void ProxyWork::Run(std::shared_ptr<Job> job, platform::Dispatcher* dispatcher, std::string url,
                    std::size_t wanted, int max_passes) {
  for (int pass = 0; pass < max_passes; ++pass) {
    {
      std::lock_guard lock(job->mu);
      if (job->handed_over || job->cancelled) break;
    }
    auto got = AskSource(url);
    std::lock_guard lock(job->mu);
    if (job->handed_over || job->cancelled) break;
    job->lines.insert(job->lines.end(), std::make_move_iterator(got.begin()),
                      std::make_move_iterator(got.end()));
    if (job->lines.size() >= wanted) break;
  }
  HandOver(job, dispatcher);
}

void ProxyWork::RunBeside(platform::Dispatcher& dispatcher, std::function<void()> work, std::function<void()> done) {
  JoinFinished();
  auto job = std::make_shared<Job>();
  job->apply = [done = std::move(done)](std::vector<std::string>) {
    if (done) done();
  };
  std::thread worker([job, dispatcher = &dispatcher, work = std::move(work)] {
    if (work) work();
    HandOver(job, dispatcher);
  });
  jobs_.emplace_back(std::move(job), std::move(worker));
}

void ProxyWork::HandOver(const std::shared_ptr<Job>& job, platform::Dispatcher* dispatcher) {
  {
    // Under the lock: the owner's end, which sets `cancelled` under it too, then knows that
    // nothing more reaches the dispatcher.
    std::lock_guard lock(job->mu);
    if (!job->handed_over && !job->cancelled) dispatcher->Post([job] { Deliver(job); });
  }
  job->worker_done = true;
}

void ProxyWork::Deliver(const std::shared_ptr<Job>& job) {
  Apply apply;
  std::vector<std::string> lines;
  {
    std::lock_guard lock(job->mu);
    if (job->handed_over || job->cancelled) return;
    job->handed_over = true;
    apply = std::move(job->apply);
    lines = std::move(job->lines);
  }
  if (apply) apply(std::move(lines));
}

void ProxyWork::JoinFinished() {
  for (auto it = jobs_.begin(); it != jobs_.end();) {
    // Kept until handed over: a hand-over still queued must be cancellable by our end.
    bool over = false;
    {
      std::lock_guard lock(it->first->mu);
      over = it->first->handed_over;
    }
    if (over && it->first->worker_done) {
      it->second.join();
      it = jobs_.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace ZorvWeb
