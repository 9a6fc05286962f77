#pragma once
// The latest heartbeat of each renderer scope and what the watchdog found,
// in memory for the life of the program. Not thread-safe: the program holds
// one behind a lock (HeartbeatStoreHandle), for one operation at a time.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/sync.h"
#include "renderer_stability/heartbeat.h"

namespace tolvex::renderer_stability {

class RendererHeartbeatStore {
 public:
  static constexpr std::size_t kMaxScopes = 16;
  static constexpr std::size_t kMaxDiagnostics = 64;
  // A scope silent this many thresholds is taken for gone (a closed window)
  // and leaves the store instead of being reported for the program's life.
  static constexpr std::int64_t kForgetAfterThresholds = 20;

  // Replaces the scope's record whole; a new scope beyond the limit evicts
  // the one heard from least recently.
  void record(RendererHeartbeatRecord record);
  RendererHeartbeatStatus status_for_scope(const std::string& scope, std::int64_t now,
                                           std::int64_t threshold_ms) const;
  // One watchdog pass: the reports it made (also kept, the last 64).
  std::vector<RendererWatchdogDiagnostic> collect_watchdog_diagnostics(std::int64_t now, std::int64_t threshold_ms);
  RendererStabilitySnapshot snapshot(std::int64_t now, std::int64_t threshold_ms) const;

  void add_native_process_failure(NativeProcessFailureRecord failure);

  // A window that closed sends no more heartbeats: its scope leaves the
  // store, so it is not reported as a renderer that stopped.
  void forget_scope(const std::string& scope);

 private:
  std::map<std::string, RendererHeartbeatRecord> heartbeats_;
  std::map<std::string, std::int64_t> last_reports_;
  std::deque<RendererWatchdogDiagnostic> diagnostics_;
  std::deque<NativeProcessFailureRecord> native_failures_;
};

using HeartbeatStoreHandle = core::Synchronized<RendererHeartbeatStore>;

// The log line of one report.
std::string watchdog_log_line(const RendererWatchdogDiagnostic& diagnostic);

}  // namespace tolvex::renderer_stability
