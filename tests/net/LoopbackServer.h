// SPDX-License-Identifier: MIT
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tessel::test {

/// The server's side of one accepted connection, for the handler of a LoopbackServer.
class ServerSide {
 public:
  explicit ServerSide(int fd, std::atomic<bool>& stopping) : fd_(fd), stopping_(stopping) {}

  /// Sends bytes as they are.
  void SendRaw(const std::string& bytes) {
    size_t at = 0;
    while (at < bytes.size()) {
      ssize_t n = ::send(fd_, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
      if (n <= 0) return;
      at += size_t(n);
    }
  }
  /// Sends a line with CR LF.
  void Send(const std::string& line) { SendRaw(line + "\r\n"); }
  /// Reads one line without its line end; false when the client closed or the server is stopping.
  bool ReadLine(std::string& line) {
    line.clear();
    for (;;) {
      size_t end = pending_.find('\n');
      if (end != std::string::npos) {
        line = pending_.substr(0, end);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        pending_.erase(0, end + 1);
        received.push_back(line);
        return true;
      }
      if (!Fill()) return false;
    }
  }
  /// Waits until the client closes the connection (or the server stops); answers nothing meanwhile.
  void WaitForClose() {
    while (Fill()) pending_.clear();
  }

  /// The socket, for a test that layers TLS over it (nothing may be pending then).
  int fd() const { return fd_; }
  /// True when no read bytes wait to be taken.
  bool NothingPending() const { return pending_.empty(); }

  /// Every line read, in order.
  std::vector<std::string> received;

 private:
  bool Fill() {
    char chunk[4096];
    while (!stopping_) {
      pollfd p{fd_, POLLIN, 0};
      int ready = ::poll(&p, 1, 20);
      if (ready < 0) return false;
      if (ready == 0) continue;
      ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
      if (n <= 0) return false;
      pending_.append(chunk, size_t(n));
      return true;
    }
    return false;
  }

  int fd_;
  std::atomic<bool>& stopping_;
  std::string pending_;
};

/// A server on a loopback port that runs a handler for each connection it accepts, one at a time, on its own
/// thread: the scripted peer for behaviour a real server will not show.
class LoopbackServer {
 public:
  using Handler = std::function<void(ServerSide&)>;

  /// Listens on 127.0.0.1 (or ::1 with ipv6) on a free port.
  explicit LoopbackServer(Handler handler, bool ipv6 = false) : handler_(std::move(handler)) {
    listen_ = ::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int on = 1;
    setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (ipv6) {
      sockaddr_in6 a{};
      a.sin6_family = AF_INET6;
      a.sin6_addr = in6addr_loopback;
      ok_ = ::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
      socklen_t length = sizeof a;
      getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &length);
      port_ = ntohs(a.sin6_port);
    } else {
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      ok_ = ::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
      socklen_t length = sizeof a;
      getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &length);
      port_ = ntohs(a.sin_port);
    }
    ok_ = ok_ && ::listen(listen_, 4) == 0;
    thread_ = std::thread([this] { Run(); });
  }
  ~LoopbackServer() {
    stopping_ = true;
    thread_.join();
    ::close(listen_);
  }
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  bool ok() const { return ok_; }
  int port() const { return port_; }
  /// Connections accepted so far.
  int accepted() const { return accepted_; }
  /// The lines each finished connection received, in order of the connections.
  std::vector<std::vector<std::string>> Sessions() {
    std::lock_guard lock(mutex_);
    return sessions_;
  }
  /// Waits until n connections have finished (bounded, so a broken test cannot hang the suite).
  void WaitForSessions(size_t n) {
    std::unique_lock lock(mutex_);
    finished_.wait_for(lock, std::chrono::seconds(20), [&] { return sessions_.size() >= n; });
  }
  /// All lines of all finished connections.
  std::vector<std::string> Received() {
    std::vector<std::string> all;
    for (auto& session : Sessions()) all.insert(all.end(), session.begin(), session.end());
    return all;
  }

 private:
  void Run() {
    while (!stopping_) {
      pollfd p{listen_, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      int fd = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      ++accepted_;
      ServerSide side(fd, stopping_);
      handler_(side);
      ::close(fd);
      std::lock_guard lock(mutex_);
      sessions_.push_back(side.received);
      finished_.notify_all();
    }
  }

  Handler handler_;
  int listen_ = -1;
  int port_ = 0;
  bool ok_ = false;
  std::atomic<bool> stopping_{false};
  std::atomic<int> accepted_{0};
  std::mutex mutex_;
  std::condition_variable finished_;
  std::vector<std::vector<std::string>> sessions_;
  std::thread thread_;
};

}  // namespace tessel::test
