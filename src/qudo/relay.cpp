#include "qudo/relay.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <boost/asio/buffer.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/write.hpp>
#include <cstring>
#include <limits>
#include <memory>
#include <tuple>
#include <vector>

namespace ZorvWeb::qudo {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {

void ShutdownBoth(Stream& stream) {
  boost::system::error_code ignored;
  stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
}

}  // namespace

void CloseQuietly(Stream& stream) {
  boost::system::error_code ignored;
  stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
  stream.socket().close(ignored);
}

bool OutOfDescriptors(const boost::system::error_code& ec) {
  return ec == asio::error::no_descriptors || ec == boost::system::errc::too_many_files_open_in_system;
}

namespace {

// The bytes read from one socket and written on at once pass through this thread's own buffer;
// only what the other side cannot take yet needs a buffer of the pipe's.
std::span<uint8_t> ThreadScratch() {
  thread_local auto scratch = std::make_unique_for_overwrite<uint8_t[]>(kRelayBuffer);
  return {scratch.get(), kRelayBuffer};
}

bool WouldBlock(const boost::system::error_code& ec) {
  return ec == asio::error::would_block || ec == asio::error::try_again;
}

// A kernel pipe for splice(): a stream in full flow moves socket -> pipe -> socket inside the
// kernel, never copied through qudo. Empty pipes are kept per thread for the next burst.
struct KernelPipe {
  int read = -1;
  int write = -1;
  explicit operator bool() const { return read >= 0; }
};

constexpr int kSplicePipeSize = 256 * 1024;

class ThreadPipes {
 public:
  ThreadPipes() = default;
  ThreadPipes(const ThreadPipes&) = delete;
  ThreadPipes& operator=(const ThreadPipes&) = delete;
  ~ThreadPipes() {
    for (auto& pipe : free_) Close(pipe);
  }
  KernelPipe Take() {
    if (!free_.empty()) {
      auto pipe = free_.back();
      free_.pop_back();
      return pipe;
    }
    int fds[2];
    if (pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0) return {};  // out of descriptors: copy instead
    fcntl(fds[1], F_SETPIPE_SZ, kSplicePipeSize);            // a default-sized pipe works too
    return {fds[0], fds[1]};
  }
  // Only an empty pipe may come back; a few are kept, since each holds two descriptors.
  void Give(KernelPipe pipe) {
    if (free_.size() < 4) {
      free_.push_back(pipe);
    } else {
      Close(pipe);
    }
  }
  static void Close(KernelPipe& pipe) {
    if (pipe.read >= 0) close(pipe.read);
    if (pipe.write >= 0) close(pipe.write);
    pipe = {};
  }

 private:
  std::vector<KernelPipe> free_;
};

ThreadPipes& Pipes() {
  thread_local ThreadPipes pipes;
  return pipes;
}

// The pipe a Pipe holds while data flows; closed with it unless handed back empty.
class PipeLease {
 public:
  PipeLease() = default;
  PipeLease(const PipeLease&) = delete;
  PipeLease& operator=(const PipeLease&) = delete;
  ~PipeLease() { ThreadPipes::Close(pipe_); }
  const KernelPipe* Get() {
    if (!pipe_ && !failed_) {
      pipe_ = Pipes().Take();
      failed_ = !pipe_;
    }
    return pipe_ ? &pipe_ : nullptr;
  }
  void GiveBack() {
    if (pipe_) Pipes().Give(pipe_);
    pipe_ = {};
    failed_ = false;
  }

 private:
  KernelPipe pipe_;
  bool failed_ = false;  // no descriptor for one this time
};

}  // namespace

asio::awaitable<boost::system::error_code> Copy(Stream& from, Stream& to, uint64_t limit, uint64_t& total,
                                                std::function<void()> progress, Through through) {
  limit = total + std::min(limit, std::numeric_limits<uint64_t>::max() - total);
  auto& in = from.socket();
  auto& out = to.socket();
  boost::system::error_code ec;
  in.non_blocking(true, ec);
  out.non_blocking(true, ec);
  // While the pipe waits for data, the reactor reads into this small piece of the coroutine's own
  // frame: an idle tunnel then holds no relay buffer, and a short message costs one read.
  std::array<uint8_t, 512> first{};
  // Set while the far side takes less than we read: reads then go straight into it.
  std::unique_ptr<uint8_t[]> own;
  bool drained = true;  // the last read found the socket empty: wait before reading again
  PipeLease lease;
  bool splice_ok = through == Through::kKernelPipe;
  while (total < limit) {
    uint8_t* data = nullptr;
    size_t n = 0;
    const size_t want = static_cast<size_t>(std::min<uint64_t>(kRelayBuffer, limit - total));
    boost::system::error_code read_ec;
    if (drained) {
      own.reset();
      lease.GiveBack();
      const size_t small = std::min(want, first.size());
      auto [wait_ec, got] = co_await in.async_read_some(asio::buffer(first.data(), small), kUseTuple);
      read_ec = wait_ec;
      n = got;
      if (n > 0) {
        data = first.data();
        if (n == small && small < want) {
          // More is likely there: take it with the same write.
          auto scratch = ThreadScratch();
          std::memcpy(scratch.data(), first.data(), n);
          boost::system::error_code more_ec;
          size_t more = in.read_some(asio::buffer(scratch.data() + n, want - n), more_ec);
          data = scratch.data();
          n += more;
          drained = more == 0 || n < want;
        }
      }
    } else if (const KernelPipe* pipe = splice_ok && !own ? lease.Get() : nullptr) {
      // In full flow: socket -> pipe -> socket. The pipe is empty whenever a read begins.
      const size_t room = static_cast<size_t>(std::min<uint64_t>(kSplicePipeSize, limit - total));
      ssize_t got =
          splice(in.native_handle(), nullptr, pipe->write, nullptr, room, SPLICE_F_MOVE | SPLICE_F_NONBLOCK);
      if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        drained = true;
        lease.GiveBack();
        continue;
      }
      if (got < 0 && errno == EINTR) continue;
      if (got < 0 && errno == EINVAL) {
        lease.GiveBack();  // a socket splice() does not take: copy from now on
        splice_ok = false;
        continue;
      }
      if (got < 0) co_return boost::system::error_code(errno, boost::system::system_category());
      if (got == 0) co_return asio::error::eof;
      size_t left = static_cast<size_t>(got);
      while (left > 0) {
        ssize_t put = splice(pipe->read, nullptr, out.native_handle(), nullptr, left,
                             SPLICE_F_MOVE | SPLICE_F_NONBLOCK);
        if (put > 0) {
          left -= static_cast<size_t>(put);
          total += static_cast<uint64_t>(put);
          continue;
        }
        if (put < 0 && errno == EINTR) continue;
        boost::system::error_code wait_ec;
        if (put < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
          std::tie(wait_ec) = co_await out.async_wait(tcp::socket::wait_write, kUseTuple);
          if (!wait_ec) continue;
        }
        // The pipe still holds data: the lease closes it.
        co_return wait_ec ? wait_ec : boost::system::error_code(errno, boost::system::system_category());
      }
      if (progress) progress();
      drained = static_cast<size_t>(got) < room;
      continue;
    } else {
      data = own ? own.get() : ThreadScratch().data();
      n = in.read_some(asio::buffer(data, want), read_ec);
      if (WouldBlock(read_ec)) {
        drained = true;
        continue;
      }
      drained = n < want;
    }
    if (n > 0) {
      boost::system::error_code write_ec;
      size_t written = out.write_some(asio::buffer(data, n), write_ec);
      if (WouldBlock(write_ec)) {
        write_ec = {};
        written = 0;
      }
      if (!write_ec && written < n) {
        // The far side is slower: keep the rest in a buffer of our own until it is written.
        const uint8_t* rest = data + written;
        if (!own || data != own.get()) {
          if (!own) own = std::make_unique_for_overwrite<uint8_t[]>(kRelayBuffer);
          std::memcpy(own.get(), rest, n - written);
          rest = own.get();
        }
        auto [rest_ec, rest_n] = co_await asio::async_write(out, asio::buffer(rest, n - written), kUseTuple);
        written += rest_n;
        write_ec = rest_ec;
      }
      total += written;
      if (progress) progress();
      if (write_ec) co_return write_ec;
    }
    if (read_ec) co_return read_ec;
  }
  co_return boost::system::error_code();
}

namespace {

// Writes what came before the relay, as much of it as `limit` allows, on `out` (the socket, or
// the stream and its deadlines); adds what was written to `total`.
template <class Out>
asio::awaitable<boost::system::error_code> WriteInitial(Out& out, std::span<const uint8_t> initial, uint64_t limit,
                                                        uint64_t& total) {
  const size_t first = static_cast<size_t>(std::min<uint64_t>(initial.size(), limit));
  auto [ec, n] = co_await asio::async_write(out, asio::buffer(initial.data(), first), kUseTuple);
  total += n;
  co_return ec;
}

}  // namespace

asio::awaitable<uint64_t> Pipe(Stream& from, Stream& to, std::span<const uint8_t> initial, uint64_t limit,
                               std::function<void()> progress, Through through) {
  uint64_t total = 0;
  // A failed read or write ends both directions at once.
  const auto abort = [&] {
    ShutdownBoth(from);
    ShutdownBoth(to);
  };
  if (!initial.empty() && co_await WriteInitial(to.socket(), initial, limit, total)) {
    abort();
    co_return total;
  }
  auto ec = co_await Copy(from, to, limit - total, total, std::move(progress), through);
  if (ec && ec != asio::error::eof) {
    abort();
    co_return total;
  }
  to.socket().shutdown(tcp::socket::shutdown_send, ec);
  co_return total;
}

asio::awaitable<uint64_t> PipeWithDeadlines(Stream& from, Stream& to, std::span<const uint8_t> initial,
                                            uint64_t limit) {
  uint64_t total = 0;
  const auto abort = [&] {
    ShutdownBoth(from);
    ShutdownBoth(to);
  };
  if (!initial.empty() && co_await WriteInitial(to, initial, limit, total)) {
    abort();
    co_return total;
  }
  std::unique_ptr<uint8_t[]> buffer;
  while (total < limit) {
    if (!buffer) buffer = std::make_unique_for_overwrite<uint8_t[]>(kRelayBuffer);
    size_t want = static_cast<size_t>(std::min<uint64_t>(kRelayBuffer, limit - total));
    auto [read_ec, n] = co_await from.async_read_some(asio::buffer(buffer.get(), want), kUseTuple);
    if (n > 0) {
      auto [write_ec, written] = co_await asio::async_write(to, asio::buffer(buffer.get(), n), kUseTuple);
      total += written;
      if (write_ec) {
        abort();
        co_return total;
      }
    }
    if (read_ec == asio::error::eof) break;
    if (read_ec) {
      abort();
      co_return total;
    }
  }
  boost::system::error_code ignored;
  to.socket().shutdown(tcp::socket::shutdown_send, ignored);
  co_return total;
}

asio::awaitable<void> RelayBoth(Stream& client, Stream& upstream, ConnectionRecord& record,
                                std::span<const uint8_t> client_pending,
                                std::span<const uint8_t> upstream_pending) {
  using namespace asio::experimental::awaitable_operators;
  client.expires_never();
  upstream.expires_never();
  auto [sent, received] = co_await (Pipe(client, upstream, client_pending) &&
                                    Pipe(upstream, client, upstream_pending,
                                         std::numeric_limits<uint64_t>::max(), {}, Through::kKernelPipe));
  record.sent += sent;
  record.received += received;
}

asio::awaitable<std::string> ConnectUpstream(Stream& upstream, const ProxyUrl& url,
                                             std::chrono::milliseconds timeout, const MakeRoom& make_room) {
  boost::system::error_code ec;
  auto address = asio::ip::make_address(url.host, ec);
  const bool literal = !ec;
  upstream.expires_after(timeout);
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (attempt > 0) {
      if (!OutOfDescriptors(ec) || !make_room || !co_await make_room()) break;
      boost::system::error_code ignored;
      upstream.socket().close(ignored);
    }
    if (literal) {
      auto [connect_ec] = co_await upstream.async_connect(tcp::endpoint(address, url.port), kUseTuple);
      ec = connect_ec;
    } else {
      tcp::resolver resolver(co_await asio::this_coro::executor);
      auto [resolve_ec, results] =
          co_await resolver.async_resolve(url.host, std::to_string(url.port), kUseTuple);
      if (resolve_ec) co_return "cannot resolve " + url.host + ": " + resolve_ec.message();
      auto [connect_ec, endpoint] = co_await upstream.async_connect(results, kUseTuple);
      ec = connect_ec;
    }
    if (!ec) break;
  }
  if (ec == boost::beast::error::timeout) co_return "no answer within the time limit";
  if (ec) co_return ec.message();
  upstream.socket().set_option(tcp::no_delay(true), ec);
  co_return std::string();
}

}  // namespace ZorvWeb::qudo
