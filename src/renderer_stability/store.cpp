#include "renderer_stability/store.h"

#include <fmt/format.h>

namespace tolvex::renderer_stability {

namespace {
// Failures kept for the snapshot; nothing on this platform adds any.
constexpr std::size_t kMaxNativeFailures = 64;
}  // namespace

void RendererHeartbeatStore::record(RendererHeartbeatRecord record) {
  if (heartbeats_.size() >= kMaxScopes && !heartbeats_.contains(record.app_scope)) {
    auto oldest = heartbeats_.begin();
    for (auto it = heartbeats_.begin(); it != heartbeats_.end(); ++it)
      if (it->second.received_at < oldest->second.received_at) oldest = it;
    last_reports_.erase(oldest->first);
    heartbeats_.erase(oldest);
  }
  auto scope = record.app_scope;
  heartbeats_.insert_or_assign(std::move(scope), std::move(record));
}

void RendererHeartbeatStore::forget_scope(const std::string& scope) {
  heartbeats_.erase(scope);
  last_reports_.erase(scope);
}

RendererHeartbeatStatus RendererHeartbeatStore::status_for_scope(const std::string& scope, std::int64_t now,
                                                                 std::int64_t threshold_ms) const {
  RendererHeartbeatStatus status{.app_scope = scope,
                                 .classification = "unknown",
                                 .threshold_ms = threshold_ms,
                                 .native_hook_support = renderer_platform_hook_support()};
  auto it = heartbeats_.find(scope);
  if (it == heartbeats_.end()) return status;
  auto missed = elapsed_ms(it->second.received_at, now) - threshold_ms;
  if (missed > 0) {
    status.classification = "heartbeat_missed";
    status.missed_by_ms = missed;
  } else {
    status.classification = "healthy";
  }
  status.latest = it->second;
  return status;
}

std::vector<RendererWatchdogDiagnostic> RendererHeartbeatStore::collect_watchdog_diagnostics(
    std::int64_t now, std::int64_t threshold_ms) {
  std::vector<RendererWatchdogDiagnostic> made;
  for (auto it = heartbeats_.begin(); it != heartbeats_.end();) {
    const auto& scope = it->first;
    auto silent = elapsed_ms(it->second.received_at, now);
    if (threshold_ms > 0 && silent / kForgetAfterThresholds > threshold_ms) {
      last_reports_.erase(scope);
      it = heartbeats_.erase(it);
      continue;
    }
    auto missed = silent - threshold_ms;
    auto last = last_reports_.find(scope);
    bool due = missed >= 1 && elapsed_ms(last == last_reports_.end() ? 0 : last->second, now) >= threshold_ms;
    if (due) {
      last_reports_[scope] = now;
      RendererWatchdogDiagnostic diagnostic{.timestamp = now,
                                            .app_scope = scope,
                                            .label = "renderer.heartbeat_missed",
                                            .missed_by_ms = missed,
                                            .threshold_ms = threshold_ms};
      diagnostics_.push_back(diagnostic);
      while (diagnostics_.size() > kMaxDiagnostics) diagnostics_.pop_front();
      made.push_back(std::move(diagnostic));
    }
    ++it;
  }
  return made;
}

RendererStabilitySnapshot RendererHeartbeatStore::snapshot(std::int64_t now, std::int64_t threshold_ms) const {
  RendererStabilitySnapshot out;
  for (const auto& [scope, record] : heartbeats_) out.statuses.push_back(status_for_scope(scope, now, threshold_ms));
  out.watchdog_diagnostics.assign(diagnostics_.begin(), diagnostics_.end());
  out.native_process_failures.assign(native_failures_.begin(), native_failures_.end());
  out.native_hook_support = renderer_platform_hook_support();
  return out;
}

void RendererHeartbeatStore::add_native_process_failure(NativeProcessFailureRecord failure) {
  native_failures_.push_back(std::move(failure));
  while (native_failures_.size() > kMaxNativeFailures) native_failures_.pop_front();
}

std::string watchdog_log_line(const RendererWatchdogDiagnostic& diagnostic) {
  return fmt::format("[renderer-stability] heartbeat missed: scope={} missedByMs={} thresholdMs={}",
                     diagnostic.app_scope, diagnostic.missed_by_ms, diagnostic.threshold_ms);
}

}  // namespace tolvex::renderer_stability
