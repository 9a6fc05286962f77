#pragma once
// The logging facade. One line per record; by convention a record starts with
// its area in brackets ("[runtime_pool] evicted key=..."). No sink is installed
// by default, so records are dropped unless a program or a test attaches one.

#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

namespace tolvex::log {

enum class Level { Debug, Info, Warn, Error };

void write(Level level, std::string message);
bool enabled(Level level);

template <class... Args>
void debug(fmt::format_string<Args...> f, Args&&... args) {
  if (enabled(Level::Debug)) write(Level::Debug, fmt::format(f, std::forward<Args>(args)...));
}
template <class... Args>
void info(fmt::format_string<Args...> f, Args&&... args) {
  if (enabled(Level::Info)) write(Level::Info, fmt::format(f, std::forward<Args>(args)...));
}
template <class... Args>
void warn(fmt::format_string<Args...> f, Args&&... args) {
  if (enabled(Level::Warn)) write(Level::Warn, fmt::format(f, std::forward<Args>(args)...));
}
template <class... Args>
void error(fmt::format_string<Args...> f, Args&&... args) {
  if (enabled(Level::Error)) write(Level::Error, fmt::format(f, std::forward<Args>(args)...));
}

// Sends records of `lowest` and above to standard error from now on
// (TOLVEX_LOG=1 in the programs; TOLVEX_LOG=warn for warnings and errors only).
void attach_stderr_sink(Level lowest = Level::Debug);
// The level TOLVEX_LOG's value names ("info", "warn", "error"); debug otherwise.
Level level_named(std::string_view name);

// Collects every record written while it lives (tests).
class CaptureLog {
 public:
  CaptureLog();
  ~CaptureLog();
  CaptureLog(const CaptureLog&) = delete;
  CaptureLog& operator=(const CaptureLog&) = delete;

  std::vector<std::string> lines() const;
  bool contains(std::string_view needle) const;

 private:
  struct Impl;
  std::shared_ptr<Impl> impl_;
};

}  // namespace tolvex::log
