#pragma once
// The anchor of the script round trip: the least a client of the DevTools pipe can do. It
// starts the browser itself, writes each call with a blocking write and reads the answer
// on the same thread, with no dispatcher, no queue and no helper thread.

#include <sys/types.h>

#include <boost/json/object.hpp>
#include <cstdint>
#include <string>
#include <vector>

namespace ZorvWeb::bench {

class RawPipeClient {
 public:
  // Starts `argv` (executable first, "--remote-debugging-pipe" among them) with the pipe on
  // its fds 3 and 4. Throws when it cannot.
  explicit RawPipeClient(const std::vector<std::string>& argv);
  // Kills the browser and reaps it.
  ~RawPipeClient();
  RawPipeClient(const RawPipeClient&) = delete;
  RawPipeClient& operator=(const RawPipeClient&) = delete;

  // Sends one call and blocks until its answer; events on the way are skipped. Returns the
  // "result" member; throws on an "error" answer or a closed pipe.
  boost::json::object Call(const std::string& method, boost::json::object params,
                           const std::string& session = {});

 private:
  pid_t pid_ = -1;
  int write_fd_ = -1;
  int read_fd_ = -1;
  std::int64_t next_id_ = 0;
  std::string buffer_;  // bytes read past the last message
};

}  // namespace ZorvWeb::bench
