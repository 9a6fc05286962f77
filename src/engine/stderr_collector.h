#pragma once
// A child's stderr read on a thread of its own, lossily, line by line into
// one text, until the stream ends or the reader is stopped. Each line also
// goes to an optional hook (a diagnostic sample, an activity mark).

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "core/deadline.h"
#include "core/fd.h"
#include "core/process.h"
#include "core/sync.h"

namespace tolvex::engine {

class StderrCollector {
 public:
  using OnLine = std::function<void(std::string_view line)>;

  explicit StderrCollector(core::UniqueFd fd, OnLine on_line = {})
      : on_line_(std::move(on_line)), thread_([this, fd = std::move(fd)]() mutable { run(std::move(fd)); }) {}
  ~StderrCollector() { stop(); }
  StderrCollector(const StderrCollector&) = delete;
  StderrCollector& operator=(const StderrCollector&) = delete;

  // True when the stream ended before the deadline.
  bool wait(core::Deadline deadline) { return done_.wait(deadline); }
  void stop() {
    stop_.store(true);
    if (thread_.joinable()) thread_.join();
  }
  std::string text() {
    std::lock_guard lock(mutex_);
    return text_;
  }

 private:
  void run(core::UniqueFd fd) {
    process::LineReader reader(std::move(fd), /*lossy_utf8=*/true);
    while (!stop_.load()) {
      // A short wait, so a stop is seen while the child stays silent.
      auto line = reader.next_line(core::Deadline::after(std::chrono::milliseconds(100)));
      if (!line) {
        if (line.error() == process::LineEnd::Timeout) continue;
        break;
      }
      {
        std::lock_guard lock(mutex_);
        text_ += *line;
        text_ += '\n';
      }
      if (on_line_) on_line_(*line);
    }
    done_.notify();
  }

  OnLine on_line_;
  std::atomic<bool> stop_{false};
  core::Latch done_;
  std::mutex mutex_;
  std::string text_;
  std::thread thread_;  // last: started once the members above exist
};

}  // namespace tolvex::engine
