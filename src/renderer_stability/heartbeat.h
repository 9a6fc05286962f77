#pragma once
// The renderer's heartbeats as the page sends them and as they are kept,
// and the judgements made of them.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/deadline.h"
#include "core/result.h"
#include "renderer_stability/platform_hooks.h"
#include "types/json_codec.h"

namespace tolvex::renderer_stability {

// A scope is missed once nothing came from it for longer than this.
inline constexpr std::int64_t kHeartbeatThresholdMs = 45'000;
inline constexpr core::NamedTimeout kHeartbeatThreshold{"renderer_stability.heartbeat_threshold",
                                                        std::chrono::milliseconds(kHeartbeatThresholdMs)};
// The threshold in force (tests shorten it).
std::int64_t heartbeat_threshold_ms();

struct RendererHeartbeatSupportFlags {
  RendererSupportState native_process_failure_hook = RendererSupportState::Unsupported;
  RendererSupportState memory = RendererSupportState::Unsupported;
  RendererSupportState long_task = RendererSupportState::Unsupported;
  RendererSupportState process_count = RendererSupportState::Unsupported;
  bool operator==(const RendererHeartbeatSupportFlags&) const = default;
};

// Figures the page measures; kept and reported, never interpreted here.
struct RendererHeartbeatPressureSnapshot {
  std::optional<std::uint16_t> active_engine_count;
  std::optional<std::uint16_t> active_streaming_turn_count;
  std::optional<std::uint16_t> helper_process_count;
  RendererSupportState memory_support_state = RendererSupportState::Unsupported;
  std::optional<std::uint64_t> used_js_heap_size;
  std::optional<std::uint64_t> total_js_heap_size;
  std::optional<std::uint64_t> js_heap_size_limit;
  RendererSupportState long_task_support_state = RendererSupportState::Unsupported;
  std::uint16_t recovery_attempt_count = 0;
  bool operator==(const RendererHeartbeatPressureSnapshot&) const = default;
};

struct RendererHeartbeatInput {
  std::string app_scope;
  std::string renderer_id;
  std::uint64_t sequence = 0;
  std::int64_t sent_at = 0;
  std::string platform;
  std::string app_version;
  std::optional<std::string> workspace_id;
  std::optional<std::string> thread_id;
  std::string visibility_state;
  std::string document_ready_state;
  RendererHeartbeatSupportFlags support;
  RendererHeartbeatPressureSnapshot pressure;
};

struct RendererHeartbeatRecord {
  std::string app_scope;
  std::string renderer_id;
  std::uint64_t sequence = 0;
  std::int64_t sent_at = 0;
  std::int64_t received_at = 0;
  std::string platform;
  std::string app_version;
  std::optional<std::string> workspace_id;
  std::optional<std::string> thread_id;
  std::string visibility_state;
  std::string document_ready_state;
  RendererHeartbeatSupportFlags support;
  RendererHeartbeatPressureSnapshot pressure;
  bool operator==(const RendererHeartbeatRecord&) const = default;

  // Texts trimmed and cut to their bounds, blanks given their defaults.
  static RendererHeartbeatRecord from_input(const RendererHeartbeatInput& input, std::int64_t received_at);
};

struct RendererHeartbeatStatus {
  std::string app_scope;
  std::string classification;  // "unknown", "healthy", "heartbeat_missed"
  std::int64_t threshold_ms = kHeartbeatThresholdMs;
  std::optional<std::int64_t> missed_by_ms;
  std::optional<RendererHeartbeatRecord> latest;
  std::vector<RendererPlatformHookSupport> native_hook_support;
};

struct RendererWatchdogDiagnostic {
  std::int64_t timestamp = 0;
  std::string app_scope;
  std::string label;
  std::int64_t missed_by_ms = 0;
  std::int64_t threshold_ms = kHeartbeatThresholdMs;
  bool operator==(const RendererWatchdogDiagnostic&) const = default;
};

// A webview process failure as a platform hook records it (none on Linux).
struct NativeProcessFailureRecord {
  std::int64_t timestamp = 0;
  std::string kind;
  std::int32_t kind_raw = 0;
  std::optional<std::int32_t> reason_raw;
  std::optional<std::int32_t> exit_code;
  std::optional<std::string> process_description;
  std::string recovery_action;
  std::uint32_t recovery_attempt = 0;
  std::uint64_t recovery_delay_ms = 0;
};

struct RendererStabilitySnapshot {
  std::vector<RendererHeartbeatStatus> statuses;
  std::vector<RendererWatchdogDiagnostic> watchdog_diagnostics;
  std::vector<NativeProcessFailureRecord> native_process_failures;
  std::vector<RendererPlatformHookSupport> native_hook_support;
};

// Absent stays absent; trimmed, blank becomes absent, else its first 160 characters.
std::optional<std::string> bound_optional_string(const std::optional<std::string>& text);

// Reads a heartbeat in either form (object, or array of 10 to 12 values). In
// the array form a null support or pressure stands for its default.
// Error: the reader's cause.
Result<RendererHeartbeatInput> read_heartbeat_input(const nlohmann::json& value);

// b - a, saturated to the signed 64-bit range.
std::int64_t elapsed_ms(std::int64_t from, std::int64_t to);

}  // namespace tolvex::renderer_stability

TOLVEX_DECLARE_RECORD(tolvex::renderer_stability::RendererHeartbeatSupportFlags);
TOLVEX_DECLARE_RECORD(tolvex::renderer_stability::RendererHeartbeatPressureSnapshot);
TOLVEX_DECLARE_RECORD(tolvex::renderer_stability::RendererHeartbeatInput);
TOLVEX_DECLARE_RECORD(tolvex::renderer_stability::RendererHeartbeatRecord);
TOLVEX_DECLARE_RECORD(tolvex::renderer_stability::RendererHeartbeatStatus);
TOLVEX_DECLARE_RECORD(tolvex::renderer_stability::RendererWatchdogDiagnostic);
TOLVEX_DECLARE_RECORD(tolvex::renderer_stability::NativeProcessFailureRecord);
TOLVEX_DECLARE_RECORD(tolvex::renderer_stability::RendererStabilitySnapshot);
