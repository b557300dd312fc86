// SPDX-License-Identifier: MIT
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace tessel::test {

/// A loopback TCP proxy in front of a real server that slows the server's side down: after each piece of at most
/// `pieceBytes` it hands on, it waits `delay`. So a mail check of a few dozen messages takes long enough for a
/// second program to meet it, and a test can stop a client at a chosen point.
class ThrottleProxy {
 public:
  ThrottleProxy(int targetPort, std::chrono::milliseconds delay, size_t pieceBytes = 4096)
      : targetPort_(targetPort), delay_(delay), pieceBytes_(pieceBytes) {
    listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = Loopback(0);
    ::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t length = sizeof a;
    ::getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &length);
    port_ = ntohs(a.sin_port);
    ::listen(listen_, 8);
    acceptor_ = std::thread([this] { Accept(); });
  }
  ~ThrottleProxy() {
    stopping_ = true;
    acceptor_.join();
    std::lock_guard lock(mutex_);
    for (auto& thread : relays_) thread.join();
    ::close(listen_);
  }
  ThrottleProxy(const ThrottleProxy&) = delete;
  ThrottleProxy& operator=(const ThrottleProxy&) = delete;

  int port() const { return port_; }
  /// Bytes the server sent that were handed on to clients.
  int64_t forwarded() const { return forwarded_; }

 private:
  static sockaddr_in Loopback(int port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
  }

  void Accept() {
    while (!stopping_) {
      pollfd p{listen_, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      int client = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_in a = Loopback(targetPort_);
      if (::connect(server, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(client);
        ::close(server);
        continue;
      }
      std::lock_guard lock(mutex_);
      relays_.emplace_back([this, client, server] { Relay(client, server); });
    }
  }

  // Both directions on one thread: the client's bytes go on at once, the server's in slow pieces.
  void Relay(int client, int server) {
    std::vector<char> buffer(pieceBytes_);
    bool open = true;
    while (open && !stopping_) {
      pollfd p[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
      if (::poll(p, 2, 20) <= 0) continue;
      for (int i = 0; i < 2 && open; ++i) {
        if (!(p[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        ssize_t n = ::recv(p[i].fd, buffer.data(), buffer.size(), 0);
        if (n <= 0 || ::send(i == 0 ? server : client, buffer.data(), size_t(n), MSG_NOSIGNAL) != n) {
          open = false;
          break;
        }
        if (i == 1) {
          forwarded_ += n;
          std::this_thread::sleep_for(delay_);
        }
      }
    }
    ::close(client);
    ::close(server);
  }

  int targetPort_;
  std::chrono::milliseconds delay_;
  size_t pieceBytes_;
  int listen_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<int64_t> forwarded_{0};
  std::thread acceptor_;
  std::mutex mutex_;
  std::vector<std::thread> relays_;
};

}  // namespace tessel::test
