#pragma once
// An authenticated control connection to a daemon on loopback whose thread
// counts the notification lines it reads until the socket closes.
//
//   NotificationCounter counter(port, "bench-token");
//   ... publish ...; counter.lines();

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <thread>

namespace tolvex::bench {

class NotificationCounter {
 public:
  NotificationCounter(std::uint16_t port, const std::string& token) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) throw std::runtime_error("connect");
    std::string auth = R"({"id":0,"method":"auth","params":")" + token + "\"}\n";
    if (::send(fd_, auth.data(), auth.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(auth.size()))
      throw std::runtime_error("send");
    // The auth answer is the first line; every later one is a notification.
    thread_ = std::thread([this] {
      char chunk[65536];
      bool answered = false;
      for (;;) {
        auto n = ::recv(fd_, chunk, sizeof chunk, 0);
        if (n <= 0) return;
        for (ssize_t i = 0; i < n; ++i) {
          if (chunk[i] != '\n') continue;
          if (!answered) {
            answered = true;
            ready_.store(true);
          } else {
            lines_.fetch_add(1, std::memory_order_relaxed);
          }
        }
      }
    });
    while (!ready_.load()) std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
  ~NotificationCounter() {
    ::shutdown(fd_, SHUT_RDWR);
    thread_.join();
    ::close(fd_);
  }
  NotificationCounter(const NotificationCounter&) = delete;
  NotificationCounter& operator=(const NotificationCounter&) = delete;

  std::uint64_t lines() const { return lines_.load(std::memory_order_relaxed); }

 private:
  int fd_ = -1;
  std::thread thread_;
  std::atomic<bool> ready_{false};
  std::atomic<std::uint64_t> lines_{0};
};

}  // namespace tolvex::bench
