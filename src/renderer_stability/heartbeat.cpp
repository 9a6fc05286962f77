#include "renderer_stability/heartbeat.h"

#include <limits>

#include <nlohmann/json.hpp>

#include "core/unicode.h"
#include "types/json_io.h"

namespace tolvex::renderer_stability {

namespace {

std::string bounded(std::string_view text, std::size_t max, std::string_view fallback) {
  auto trimmed = unicode::trim(text);
  if (trimmed.empty()) return std::string(fallback);
  return std::string(unicode::truncate_scalars(trimmed, max));
}

}  // namespace

std::optional<std::string> bound_optional_string(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  auto trimmed = unicode::trim(*text);
  if (trimmed.empty()) return std::nullopt;
  return std::string(unicode::truncate_scalars(trimmed, 160));
}

RendererHeartbeatRecord RendererHeartbeatRecord::from_input(const RendererHeartbeatInput& input,
                                                            std::int64_t received_at) {
  return RendererHeartbeatRecord{
      .app_scope = bounded(input.app_scope, 80, "main"),
      .renderer_id = bounded(input.renderer_id, 160, "main"),
      .sequence = input.sequence,
      .sent_at = input.sent_at < 0 ? 0 : input.sent_at,
      .received_at = received_at,
      .platform = bounded(input.platform, 80, "unknown"),
      .app_version = bounded(input.app_version, 80, "unknown"),
      .workspace_id = bound_optional_string(input.workspace_id),
      .thread_id = bound_optional_string(input.thread_id),
      .visibility_state = bounded(input.visibility_state, 32, "unknown"),
      .document_ready_state = bounded(input.document_ready_state, 32, "unknown"),
      .support = input.support,
      .pressure = input.pressure,
  };
}

Result<RendererHeartbeatInput> read_heartbeat_input(const nlohmann::json& value) {
  if (value.is_array() && value.size() > 10) {
    // Positions 11 and 12 (support, pressure) given as null take their defaults.
    nlohmann::json copy = value;
    while (copy.size() > 10 && copy.back().is_null()) copy.erase(copy.size() - 1);
    if (copy.size() == 12 && copy[10].is_null()) {
      auto flags = types::to_parsed_value(RendererHeartbeatSupportFlags{});
      copy[10] = std::move(flags);
    }
    return types::record_from_json_value<RendererHeartbeatInput>(copy);
  }
  return types::record_from_json_value<RendererHeartbeatInput>(value);
}

std::int64_t heartbeat_threshold_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(kHeartbeatThreshold.get()).count();
}

std::int64_t elapsed_ms(std::int64_t from, std::int64_t to) {
  std::int64_t out = 0;
  if (__builtin_sub_overflow(to, from, &out))
    return to < from ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
  return out;
}

}  // namespace tolvex::renderer_stability

namespace rs = tolvex::renderer_stability;
using tolvex::types::Emit;
using tolvex::types::Presence;

const tolvex::types::RecordSchema& tolvex::types::RecordTraits<rs::RendererHeartbeatSupportFlags>::schema() {
  using R = rs::RendererHeartbeatSupportFlags;
  static const RecordSchema schema = make_record_schema<R>(
      "RendererHeartbeatSupportFlags",
      {field<&R::native_process_failure_hook>("nativeProcessFailureHook", Presence::Required),
       field<&R::memory>("memory", Presence::Required), field<&R::long_task>("longTask", Presence::Required),
       field<&R::process_count>("processCount", Presence::Required)});
  return schema;
}

const tolvex::types::RecordSchema& tolvex::types::RecordTraits<rs::RendererHeartbeatPressureSnapshot>::schema() {
  using R = rs::RendererHeartbeatPressureSnapshot;
  static const RecordSchema schema = make_record_schema<R>(
      "RendererHeartbeatPressureSnapshot",
      {field<&R::active_engine_count>("activeEngineCount", Presence::Nullable),
       field<&R::active_streaming_turn_count>("activeStreamingTurnCount", Presence::Nullable),
       field<&R::helper_process_count>("helperProcessCount", Presence::Nullable),
       field<&R::memory_support_state>("memorySupportState", Presence::Required),
       field<&R::used_js_heap_size>("usedJsHeapSize", Presence::Nullable),
       field<&R::total_js_heap_size>("totalJsHeapSize", Presence::Nullable),
       field<&R::js_heap_size_limit>("jsHeapSizeLimit", Presence::Nullable),
       field<&R::long_task_support_state>("longTaskSupportState", Presence::Required),
       field<&R::recovery_attempt_count>("recoveryAttemptCount", Presence::Required)});
  return schema;
}

const tolvex::types::RecordSchema& tolvex::types::RecordTraits<rs::RendererHeartbeatInput>::schema() {
  using R = rs::RendererHeartbeatInput;
  static const RecordSchema schema = make_record_schema<R>(
      "RendererHeartbeatInput",
      {field<&R::app_scope>("appScope", Presence::Required), field<&R::renderer_id>("rendererId", Presence::Required),
       field<&R::sequence>("sequence", Presence::Required), field<&R::sent_at>("sentAt", Presence::Required),
       field<&R::platform>("platform", Presence::Required), field<&R::app_version>("appVersion", Presence::Required),
       field<&R::workspace_id>("workspaceId", Presence::Nullable), field<&R::thread_id>("threadId", Presence::Nullable),
       field<&R::visibility_state>("visibilityState", Presence::Required),
       field<&R::document_ready_state>("documentReadyState", Presence::Required), field<&R::support>("support"),
       field<&R::pressure>("pressure")});
  return schema;
}

const tolvex::types::RecordSchema& tolvex::types::RecordTraits<rs::RendererHeartbeatRecord>::schema() {
  using R = rs::RendererHeartbeatRecord;
  static const RecordSchema schema = make_record_schema<R>(
      "RendererHeartbeatRecord",
      {field<&R::app_scope>("appScope"), field<&R::renderer_id>("rendererId"), field<&R::sequence>("sequence"),
       field<&R::sent_at>("sentAt"), field<&R::received_at>("receivedAt"), field<&R::platform>("platform"),
       field<&R::app_version>("appVersion"), field<&R::workspace_id>("workspaceId", Presence::Default, Emit::SkipNone),
       field<&R::thread_id>("threadId", Presence::Default, Emit::SkipNone),
       field<&R::visibility_state>("visibilityState"), field<&R::document_ready_state>("documentReadyState"),
       field<&R::support>("support"), field<&R::pressure>("pressure")});
  return schema;
}

const tolvex::types::RecordSchema& tolvex::types::RecordTraits<rs::RendererHeartbeatStatus>::schema() {
  using R = rs::RendererHeartbeatStatus;
  static const RecordSchema schema = make_record_schema<R>(
      "RendererHeartbeatStatus",
      {field<&R::app_scope>("appScope"), field<&R::classification>("classification"),
       field<&R::threshold_ms>("thresholdMs"), field<&R::missed_by_ms>("missedByMs"), field<&R::latest>("latest"),
       field<&R::native_hook_support>("nativeHookSupport")});
  return schema;
}

const tolvex::types::RecordSchema& tolvex::types::RecordTraits<rs::RendererWatchdogDiagnostic>::schema() {
  using R = rs::RendererWatchdogDiagnostic;
  static const RecordSchema schema = make_record_schema<R>(
      "RendererWatchdogDiagnostic",
      {field<&R::timestamp>("timestamp"), field<&R::app_scope>("appScope"), field<&R::label>("label"),
       field<&R::missed_by_ms>("missedByMs"), field<&R::threshold_ms>("thresholdMs")});
  return schema;
}

const tolvex::types::RecordSchema& tolvex::types::RecordTraits<rs::NativeProcessFailureRecord>::schema() {
  using R = rs::NativeProcessFailureRecord;
  static const RecordSchema schema = make_record_schema<R>(
      "NativeProcessFailureRecord",
      {field<&R::timestamp>("timestamp"), field<&R::kind>("kind"), field<&R::kind_raw>("kindRaw"),
       field<&R::reason_raw>("reasonRaw", Presence::Default, Emit::SkipNone),
       field<&R::exit_code>("exitCode", Presence::Default, Emit::SkipNone),
       field<&R::process_description>("processDescription", Presence::Default, Emit::SkipNone),
       field<&R::recovery_action>("recoveryAction"), field<&R::recovery_attempt>("recoveryAttempt"),
       field<&R::recovery_delay_ms>("recoveryDelayMs")});
  return schema;
}

const tolvex::types::RecordSchema& tolvex::types::RecordTraits<rs::RendererStabilitySnapshot>::schema() {
  using R = rs::RendererStabilitySnapshot;
  static const RecordSchema schema = make_record_schema<R>(
      "RendererStabilitySnapshot",
      {field<&R::statuses>("statuses"), field<&R::watchdog_diagnostics>("watchdogDiagnostics"),
       field<&R::native_process_failures>("nativeProcessFailures"),
       field<&R::native_hook_support>("nativeHookSupport")});
  return schema;
}
