/*
 * Passes records to one process-wide spdlog logger whose sinks come and go at run time. The
 * logging templates ask enabled() first, which reads two atomics without a lock, and only then
 * format the text and call write(). The registry's mutex guards the sink list, so writing,
 * attaching and detaching take turns. Whoever changes the list must refresh any_sink before
 * letting go of the mutex.
 */
#include "core/log.h"

#include <algorithm>
#include <atomic>
#include <mutex>

#include <spdlog/logger.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/sinks/stdout_sinks.h>

namespace tolvex::log {

namespace {

spdlog::level::level_enum to_spdlog(Level level) {
  switch (level) {
    case Level::Debug: return spdlog::level::debug;
    case Level::Info: return spdlog::level::info;
    case Level::Warn: return spdlog::level::warn;
    case Level::Error: return spdlog::level::err;
  }
  return spdlog::level::info;
}

struct Registry {
  std::mutex mutex;
  std::shared_ptr<spdlog::logger> logger = [] {
    auto l = std::make_shared<spdlog::logger>("tolvex");
    // An spdlog logger starts at info, which would drop debug records before they reached a sink.
    l->set_level(spdlog::level::debug);
    return l;
  }();
  std::atomic<bool> any_sink{false};
  // Records below this are not even formatted.
  std::atomic<int> lowest{static_cast<int>(Level::Debug)};
};

Registry& registry() {
  static auto* r = new Registry();  // outlives static destructors of other modules
  return *r;
}

// Call with the registry's mutex held; it mirrors the sink list into the flag that enabled() reads
// without locking.
void refresh_any_sink_locked(Registry& r) { r.any_sink = !r.logger->sinks().empty(); }

}  // namespace

Level level_named(std::string_view name) {
  if (name == "info") return Level::Info;
  if (name == "warn") return Level::Warn;
  if (name == "error") return Level::Error;
  return Level::Debug;
}

bool enabled(Level level) {
  auto& r = registry();
  return r.any_sink.load(std::memory_order_relaxed) && static_cast<int>(level) >= r.lowest.load(std::memory_order_relaxed);
}

// The lock is needed because spdlog walks the sink list without one of its own. The message is
// passed as finished text, so braces in it stay as they are.
void write(Level level, std::string message) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  r.logger->log(to_spdlog(level), message);
}

void attach_stderr_sink(Level lowest) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  auto sink = std::make_shared<spdlog::sinks::stderr_sink_mt>();
  sink->set_pattern("%Y-%m-%dT%H:%M:%S.%e %l %v");
  // The sink filters for itself too, so a CaptureLog that lowers the shared threshold to Debug
  // does not make standard error more talkative.
  sink->set_level(to_spdlog(lowest));
  r.lowest = static_cast<int>(lowest);
  r.logger->sinks().push_back(sink);
  refresh_any_sink_locked(r);
}

struct CaptureLog::Impl : spdlog::sinks::base_sink<std::mutex> {
  std::vector<std::string> captured;
  std::vector<std::string> snapshot() {
    // base_sink holds this same mutex around sink_it_(), so a copy is never taken halfway through
    // an append.
    std::lock_guard lock(mutex_);
    return captured;
  }

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    // The payload is only a view of the record, hence the copy. It is the bare message, without
    // time or level.
    captured.emplace_back(msg.payload.data(), msg.payload.size());
  }
  void flush_() override {}
};

CaptureLog::CaptureLog() : impl_(std::make_shared<Impl>()) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  r.logger->sinks().push_back(impl_);
  r.lowest = static_cast<int>(Level::Debug);  // a capture sees every record
  refresh_any_sink_locked(r);
}

CaptureLog::~CaptureLog() {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  auto& sinks = r.logger->sinks();
  // Removes this capture's own sink by pointer, so captures may end in any order and other sinks
  // stay.
  sinks.erase(std::remove(sinks.begin(), sinks.end(), impl_), sinks.end());
  refresh_any_sink_locked(r);
}

std::vector<std::string> CaptureLog::lines() const { return impl_->snapshot(); }

bool CaptureLog::contains(std::string_view needle) const {
  for (const auto& line : lines())
    if (line.find(needle) != std::string::npos) return true;
  return false;
}

}  // namespace tolvex::log
