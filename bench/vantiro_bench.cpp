// The chat stream and the folder mount.
//
// SseChunks: 10^5 small chat-completion chunks through the line splitter and
// the event mapper alone. StreamOverLoopback: the same chunks from a loopback
// server, written one by one, through the real stream code (libcurl, the
// splitter, the mapper, the event callback). Goal: at least 50,000 events/s
// with flat memory (rss_growth_MB stays near 0 however many events).
//
// MountFolder beside RgFiles: a generated tree of 50,000 files in 2,000
// folders, 300 of them candidates, so the walk visits everything; `rg --files
// --hidden` lists the same tree. Goal: the mount within 1.5x rg's time.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "core/process.h"
#include "vantiro_chat/sse.h"
#include "vantiro_chat/stream.h"
#include "vantiro_folder/mount_walk.h"

namespace vantiro_bench {
namespace {

namespace fs = std::filesystem;
using namespace tolvex;
using namespace tolvex::vantiro_chat;

constexpr int kChunks = 100000;
const std::string kChunk = "data: {\"choices\":[{\"index\":0,\"delta\":{\"content\":\"tok\"}}]}\n\n";

double rss_mb() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

void BM_SseChunks(benchmark::State& state) {
  std::size_t events = 0;
  for (auto _ : state) {
    SseSplitter lines;
    for (int i = 0; i < kChunks; ++i) {
      lines.feed(kChunk, [&](std::string_view line) {
        events += map_line(Protocol::OpenAi, line).events.size();
        return true;
      });
    }
  }
  state.counters["events/s"] = benchmark::Counter(static_cast<double>(events), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SseChunks)->Unit(benchmark::kMillisecond);

// Answers each connection with an event stream of kChunks chunks, each its
// own write, then "[DONE]", then closes.
class SseServer {
 public:
  SseServer() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), len) != 0 || ::listen(fd_, 8) != 0) std::abort();
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~SseServer() {
    stopping_ = true;
    ::shutdown(fd_, SHUT_RDWR);
    thread_.join();
    ::close(fd_);
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  void serve() {
    while (!stopping_) {
      int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) return;
      std::string request;
      char buf[4096];
      while (request.find("\r\n\r\n") == std::string::npos) {
        ssize_t n = ::read(c, buf, sizeof buf);
        if (n <= 0) break;
        request.append(buf, static_cast<std::size_t>(n));
      }
      // The body (small) may follow the head; it is not needed.
      send_all(c, "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nConnection: close\r\n\r\n");
      for (int i = 0; i < kChunks; ++i) send_all(c, kChunk);
      send_all(c, "data: [DONE]\n\n");
      ::shutdown(c, SHUT_WR);
      while (::read(c, buf, sizeof buf) > 0) {
      }
      ::close(c);
    }
  }
  static void send_all(int fd, const std::string& text) {
    for (std::size_t at = 0; at < text.size();) {
      ssize_t n = ::send(fd, text.data() + at, text.size() - at, MSG_NOSIGNAL);
      if (n <= 0) return;
      at += static_cast<std::size_t>(n);
    }
  }

  int fd_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

void BM_StreamOverLoopback(benchmark::State& state) {
  SseServer server;
  VantiroChatState chat;
  ChatStreamParams params{.request_id = "bench", .token = "t", .base_url = server.url(), .api = "openai",
                          .model = "m", .max_tokens = 16, .messages = {{.role = "user", .content = "hi"}}};
  std::size_t events = 0;
  std::string last;
  double before = 0, after = 0;
  for (auto _ : state) {
    // The first run warms libcurl and the allocator; growth is measured over the rest.
    if (before == 0 && events > 0) before = rss_mb();
    run_stream(params, chat, [&](const ChatStreamEvent& e) {
      ++events;
      last = e.kind;
    });
    if (last != "done") {
      state.SkipWithError(("stream ended with " + last).c_str());
      return;
    }
  }
  after = rss_mb();
  state.counters["events/s"] = benchmark::Counter(static_cast<double>(events), benchmark::Counter::kIsRate);
  state.counters["rss_growth_MB"] = after - before;  // over runs 2 to 5
}
BENCHMARK(BM_StreamOverLoopback)->Unit(benchmark::kMillisecond)->Iterations(5);

// 2,000 folders of 25 files; every 167th file is a Markdown note, the rest data.
const fs::path& mount_tree() {
  static const fs::path root = [] {
    auto dir = fs::temp_directory_path() / ("tolvex-mount-bench-" + std::to_string(::getpid()));
    int file = 0;
    for (int d = 0; d < 2000; ++d) {
      auto folder = dir / ("group" + std::to_string(d / 50)) / ("dir" + std::to_string(d));
      fs::create_directories(folder);
      for (int i = 0; i < 25; ++i, ++file) {
        bool candidate = file % 167 == 0 && file / 167 < 300;
        std::ofstream(folder / (std::to_string(i) + (candidate ? ".md" : ".dat"))) << "x\n";
      }
    }
    std::atexit([] {
      std::error_code ec;
      fs::remove_all(fs::temp_directory_path() / ("tolvex-mount-bench-" + std::to_string(::getpid())), ec);
    });
    return dir;
  }();
  return root;
}

void BM_MountFolder(benchmark::State& state) {
  const auto& root = mount_tree();
  std::size_t files = 0;
  for (auto _ : state) {
    auto mounted = vantiro_folder::mount_folder_files(root);
    if (!mounted) {
      state.SkipWithError(mounted.error().c_str());
      return;
    }
    files = mounted->files.size();
    benchmark::DoNotOptimize(mounted);
  }
  state.counters["files"] = static_cast<double>(files);
}
BENCHMARK(BM_MountFolder)->Unit(benchmark::kMillisecond);

void BM_RgFiles(benchmark::State& state) {
  const auto& root = mount_tree();
  std::size_t lines = 0;
  for (auto _ : state) {
    auto out = process::run({.argv = {"rg", "--files", "--hidden", root.string()}});
    if (!out || !out->status.success()) {
      state.SkipWithError("rg --files failed (is ripgrep installed?)");
      return;
    }
    lines = static_cast<std::size_t>(std::count(out->stdout_text.begin(), out->stdout_text.end(), '\n'));
  }
  state.counters["files"] = static_cast<double>(lines);
}
BENCHMARK(BM_RgFiles)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vantiro_bench
