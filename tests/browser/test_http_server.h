#pragma once
// A small HTTP/1.1 server on 127.0.0.1 with a port of its own choosing, for browser tests.
// It serves fixed routes and records every request it saw.

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace ZorvWeb::testing {

struct HttpReply {
  int status = 200;
  std::string content_type = "text/html; charset=utf-8";
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
};

struct SeenRequest {
  std::string method;
  std::string target;                          // path and query
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
};

class TestHttpServer {
 public:
  TestHttpServer();
  ~TestHttpServer();

  unsigned short Port() const { return port_; }
  // "http://127.0.0.1:<port>" followed by `path`.
  std::string Url(const std::string& path = "/") const;
  // Any thread. The reply for an exact path (the query is ignored when matching).
  void Route(const std::string& path, HttpReply reply);
  // Any thread. Replies for an exact path made per request (on the server's thread).
  void Handle(const std::string& path, std::function<HttpReply(const SeenRequest&)> handler);
  std::vector<SeenRequest> Requests() const;
  // The requests whose path (without query) is `path`.
  std::vector<SeenRequest> RequestsFor(const std::string& path) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  unsigned short port_ = 0;
};

}  // namespace ZorvWeb::testing
