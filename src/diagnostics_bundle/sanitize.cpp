/*
 * Turns settings, the runtime pool and logged values into JSON for a bundle that shows their shape
 * more than their content. Depending on the field, a text goes out as it is, as a length with a
 * fingerprint, or as a flag that says whether it is set; paths also keep their last piece.
 * summarize_json_value is the base of the string summaries, and the pool and payload methods cap
 * their lists and give the full count beside them. The methods are const and build a new value on
 * each call, so they can be used in any order.
 */
#include "diagnostics_bundle/sanitize.h"

#include <cmath>
#include <vector>

#include "core/crypto.h"
#include "core/unicode.h"
#include "regex/regex.h"
#include "runtime/pool_types.h"
#include "types/app_settings.h"
#include "types/json_io.h"

namespace tolvex::diagnostics_bundle {

using nlohmann::json;

namespace {

// Limits on what one bundle lists. Where a limit cuts, the output still holds the full count and a
// truncated flag.
constexpr std::size_t kMaxPoolRows = 80;
constexpr std::size_t kMaxLeaseSources = 24;
constexpr std::size_t kMaxPayloadItems = 40;

// Text of blanks only counts as not set, here and in the overload below, so a setting of "  "
// gives a false flag.
bool is_set(const std::optional<std::string>& text) { return text && !unicode::trim(*text).empty(); }
bool is_set(const std::string& text) { return !unicode::trim(text).empty(); }

json optional_integer(const auto& value) { return value ? json(*value) : json(nullptr); }
json optional_text(const std::optional<std::string>& value) { return value ? json(*value) : json(nullptr); }

template <class E>
json enum_text(const E& value) {
  return json(std::string(types::enum_string(value)));
}

}  // namespace

// Gives the last real piece of a path: "/opt/tools/" and "/opt/tools/." both give "tools". When
// that piece is "." or "..", or there is none, a second search from the end decides: "a/.." gives
// "..", and "/" gives nothing.
std::optional<std::string> path_basename(std::string_view path) {
  // The platform's rule: separators "/", empty and "." pieces dropped, except
  // a leading "." of "." or "./...".
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  bool leading_dot = path == "." || path.starts_with("./");
  // After a trailing slash start equals the size; the piece is then empty and gets dropped.
  while (start <= path.size()) {
    auto end = path.find('/', start);
    auto piece = path.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    // A "." counts only as the very first piece: "./x" has the pieces "." and "x", "a/./x" just
    // "a" and "x".
    bool keep = !piece.empty() && (piece != "." || (pieces.empty() && start == 0 && leading_dot));
    if (keep) pieces.push_back(piece);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  if (!pieces.empty() && pieces.back() != ".." && pieces.back() != ".") return std::string(pieces.back());
  // Else the last piece between any separators that holds more than blanks.
  std::size_t end = path.size();
  while (true) {
    // At end 0 there is nothing left to search, and end - 1 would wrap around to the highest index
    // and search the whole path again.
    auto sep = end == 0 ? std::string_view::npos : path.find_last_of("/\\", end - 1);
    auto from = sep == std::string_view::npos ? 0 : sep + 1;
    auto piece = path.substr(from, end - from);
    if (!unicode::trim(piece).empty()) return std::string(piece);
    if (sep == std::string_view::npos) break;
    end = sep;
  }
  return std::nullopt;
}

// Applies the rules in turn, each on the result of the one before. "token=abc&x=1 ok" becomes
// "token=[redacted] ok", as the match runs to the next blank.
std::string redact_label(std::string_view label) {
  struct Rule {
    const char* pattern;
    const char* replacement;
  };
  static const Rule kRules[] = {
      {"(?i)(bearer\\s+)\\S+", "${1}[redacted]"},
      {"(?i)(token=)\\S+", "${1}[redacted]"},
      {"([A-Za-z][A-Za-z0-9+.\\-]*://)[^\\s/@]+@", "${1}[redacted]@"},
      {"[A-Za-z0-9+/=_\\-]{24,}", "[redacted]"},
  };
  // Compiled on the first call and shared by later ones. The result of each compile is used
  // straight away, so a pattern added to kRules has to be one the engine accepts.
  static const auto compiled = [] {
    std::vector<regex::CompiledRegex> out;
    for (const auto& rule : kRules) out.push_back(std::move(*regex::CompiledRegex::compile(rule.pattern)));
    return out;
  }();
  std::string text = unicode::to_valid_utf8(label);
  for (std::size_t i = 0; i < compiled.size(); ++i) {
    auto replaced = compiled[i].replace_all(text, kRules[i].replacement);
    // A label that trips a limit is dropped whole rather than kept in clear.
    text = replaced ? std::move(*replaced) : std::string("[redacted]");
  }
  return text;
}

std::string Sanitizer::fingerprint_string(std::string_view text) const {
  return crypto::sha256_hex(text).substr(0, 24);
}

// Describes one level only. Booleans and numbers keep their value, a string gives its length in
// Unicode scalars, so "é" counts 1 though it takes two bytes, and containers give just their size.
json Sanitizer::summarize_json_value(const json& value) const {
  switch (value.type()) {
    case json::value_t::null:
      return json{{"kind", "null"}};
    case json::value_t::boolean:
      return json{{"kind", "boolean"}, {"value", value}};
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
    case json::value_t::number_float:
      return json{{"kind", "number"}, {"value", value}};
    case json::value_t::string: {
      const auto& text = value.get_ref<const std::string&>();
      return json{{"kind", "string"}, {"length", unicode::scalar_count(text)}, {"fingerprint", fingerprint_string(text)}};
    }
    case json::value_t::array:
      return json{{"kind", "array"}, {"length", value.size()}};
    case json::value_t::object:
      return json{{"kind", "object"}, {"keyCount", value.size()}};
    default:
      return json{{"kind", "null"}};
  }
}

// Blank text is "missing", but other text is summarized untrimmed: " a " has length 3.
json Sanitizer::summarize_optional_string(const std::optional<std::string>& text) const {
  if (!is_set(text)) return json{{"kind", "missing"}};
  return summarize_json_value(json(*text));
}

// Shows the last piece in clear: "/srv/data/site" gives length 14 and basename "site", while a
// path with no usable piece, such as "/", gives basename null. Length and fingerprint are taken
// from the text after its UTF-8 repair.
json Sanitizer::summarize_path_value(std::string_view path) const {
  auto text = unicode::to_valid_utf8(path);
  auto base = path_basename(text);
  return json{{"kind", "path"},
              {"length", unicode::scalar_count(text)},
              {"basename", base ? json(*base) : json(nullptr)},
              {"fingerprint", fingerprint_string(text)}};
}

// Settings are picked by name, not copied as a whole, so a new one stays out of the bundle until
// it gets a line here. Tokens, program paths and arguments, and mail addresses appear only as
// flags that tell whether they are set.
json Sanitizer::app_settings(const types::AppSettings& s) const {
  json out = json::object();
  out["backendMode"] = s.backend_mode == types::BackendMode::Remote ? "remote" : "local";
  out["webServicePort"] = s.web_service_port;
  out["systemProxyEnabled"] = s.system_proxy_enabled;
  out["defaultAccessMode"] = s.default_access_mode;
  out["theme"] = s.theme;
  out["canvasWidthMode"] = s.canvas_width_mode;
  out["layoutMode"] = s.layout_mode;
  // JSON has no form for NaN or infinity, so such a scale is null.
  out["uiScale"] = std::isfinite(s.ui_scale) ? json(s.ui_scale) : json(nullptr);
  out["codeFontSize"] = s.code_font_size;
  out["notificationSoundsEnabled"] = s.notification_sounds_enabled;
  out["systemNotificationEnabled"] = s.system_notification_enabled;
  out["preloadGitDiffs"] = s.preload_git_diffs;
  out["detachedExternalChangeAwarenessEnabled"] = s.detached_external_change_awareness_enabled;
  out["detachedExternalChangeWatcherEnabled"] = s.detached_external_change_watcher_enabled;
  out["codexModeEnforcementEnabled"] = s.codex_mode_enforcement_enabled;
  out["chatCanvasUseNormalizedRealtime"] = s.chat_canvas_use_normalized_realtime;
  out["chatCanvasUseUnifiedHistoryLoader"] = s.chat_canvas_use_unified_history_loader;
  out["chatCanvasUsePresentationProfile"] = s.chat_canvas_use_presentation_profile;
  out["dictationEnabled"] = s.dictation_enabled;
  out["composerEditorPreset"] = s.composer_editor_preset;
  out["composerSendShortcut"] = s.composer_send_shortcut;
  out["runtimeRestoreThreadsOnlyOnLaunch"] = s.runtime_restore_threads_only_on_launch;
  out["runtimeForceCleanupOnExit"] = s.runtime_force_cleanup_on_exit;
  out["runtimeOrphanSweepOnLaunch"] = s.runtime_orphan_sweep_on_launch;
  out["codexMaxHotRuntimes"] = s.codex_max_hot_runtimes;
  out["codexMaxWarmRuntimes"] = s.codex_max_warm_runtimes;
  out["codexWarmTtlSeconds"] = s.codex_warm_ttl_seconds;
  out["codexAutoCompactionEnabled"] = s.codex_auto_compaction_enabled;
  out["codexAutoCompactionThresholdPercent"] = s.codex_auto_compaction_threshold_percent;
  out["performanceCompatibilityModeEnabled"] = s.performance_compatibility_mode_enabled;
  out["hasClaudeBin"] = is_set(s.claude_bin);
  out["hasCodexBin"] = is_set(s.codex_bin);
  out["hasCodexArgs"] = is_set(s.codex_args);
  out["hasTerminalShellPath"] = is_set(s.terminal_shell_path);
  out["hasRemoteBackendToken"] = is_set(s.remote_backend_token);
  out["hasWebServiceToken"] = is_set(s.web_service_token);
  const auto& mail = s.email_sender;
  out["emailSender"] = json{{"enabled", mail.enabled},
                            {"provider", enum_text(mail.provider)},
                            {"security", enum_text(mail.security)},
                            {"smtpPort", mail.smtp_port},
                            {"hasSenderEmail", is_set(mail.sender_email)},
                            {"hasSmtpHost", is_set(mail.smtp_host)},
                            {"hasUsername", is_set(mail.username)},
                            {"hasRecipientEmail", is_set(mail.recipient_email)}};
  return out;
}

// One pool row as flat JSON. Workspace names, ids, messages and commands are summarized; engine,
// states, reason codes and signals go out as text. A field added to the row needs this choice made
// and a line here.
json Sanitizer::runtime_pool_row(const runtime::RuntimePoolRow& row) const {
  json out = json::object();
  out["workspaceId"] = summarize_json_value(json(row.identity.workspace_id));
  out["workspaceName"] = summarize_json_value(json(row.identity.workspace_name));
  out["workspacePath"] = summarize_path_value(row.identity.workspace_path);
  out["engine"] = row.identity.engine;
  out["state"] = enum_text(row.state);
  out["lifecycleState"] = enum_text(row.lifecycle_state);
  out["pid"] = optional_integer(row.pid);
  out["runtimeGeneration"] = summarize_optional_string(row.runtime_generation);
  out["wrapperKind"] = optional_text(row.wrapper_kind);
  // is_set comes first: it also answers for the empty optional, so the dereference happens only
  // with text in it.
  out["resolvedBin"] = is_set(row.resolved_bin) ? summarize_path_value(*row.resolved_bin) : json{{"kind", "missing"}};
  out["startedAtMs"] = optional_integer(row.started_at_ms);
  out["lastUsedAtMs"] = row.last_used_at_ms;
  out["pinned"] = row.pinned;
  out["turnLeaseCount"] = row.turn_lease_count;
  out["streamLeaseCount"] = row.stream_lease_count;
  // The count is the full one: with 30 sources the row says 30 and truncated, and lists the first
  // 24.
  out["leaseSourceCount"] = row.lease_sources.size();
  out["leaseSourcesTruncated"] = row.lease_sources.size() > kMaxLeaseSources;
  json sources = json::array();
  for (std::size_t i = 0; i < row.lease_sources.size() && i < kMaxLeaseSources; ++i)
    sources.push_back(summarize_json_value(json(row.lease_sources[i])));
  out["leaseSources"] = std::move(sources);
  out["activeWorkProtected"] = row.active_work_protected;
  out["activeWorkReason"] = optional_text(row.active_work_reason);
  out["activeWorkSinceMs"] = optional_integer(row.active_work_since_ms);
  out["activeWorkLastRenewedAtMs"] = optional_integer(row.active_work_last_renewed_at_ms);
  const auto& fg = row.foreground_work;
  out["foregroundWorkState"] = fg.state ? enum_text(*fg.state) : json(nullptr);
  out["foregroundWorkSource"] = optional_text(fg.source);
  out["foregroundWorkThreadId"] = summarize_optional_string(fg.thread_id);
  out["foregroundWorkTurnId"] = summarize_optional_string(fg.turn_id);
  out["foregroundWorkSinceMs"] = optional_integer(fg.since_ms);
  out["foregroundWorkTimeoutAtMs"] = optional_integer(fg.timeout_at_ms);
  out["foregroundWorkLastEventAtMs"] = optional_integer(fg.last_event_at_ms);
  out["foregroundWorkTimedOut"] = fg.timed_out;
  out["evictCandidate"] = row.evict_candidate;
  out["evictionReason"] = optional_text(row.eviction_reason);
  // Error and exit messages are free text, so they get a length and a fingerprint, while the
  // reason code beside them stays readable.
  out["error"] = summarize_optional_string(row.error);
  const auto& exit = row.last_exit;
  out["lastExitReasonCode"] = optional_text(exit.reason_code);
  out["lastExitMessage"] = summarize_optional_string(exit.message);
  out["lastExitAtMs"] = optional_integer(exit.at_ms);
  out["lastExitCode"] = optional_integer(exit.code);
  out["lastExitSignal"] = optional_text(exit.signal);
  out["lastExitPendingRequestCount"] = exit.pending_request_count;
  if (const auto& pd = row.process_diagnostics) {
    out["processDiagnostics"] = json{{"rootProcesses", pd->root_processes},
                                     {"totalProcesses", pd->total_processes},
                                     {"nodeProcesses", pd->node_processes},
                                     {"rootCommand", summarize_optional_string(pd->root_command)},
                                     {"managedRuntimeProcesses", pd->managed_runtime_processes},
                                     {"resumeHelperProcesses", pd->resume_helper_processes},
                                     {"orphanResidueProcesses", pd->orphan_residue_processes}};
  } else {
    // Null rather than a missing key, so each row has the same keys.
    out["processDiagnostics"] = nullptr;
  }
  const auto& rec = row.recovery;
  out["startupState"] = rec.startup_state ? enum_text(*rec.startup_state) : json(nullptr);
  out["lastRecoverySource"] = optional_text(rec.last_recovery_source);
  out["lastGuardState"] = optional_text(rec.last_guard_state);
  out["lastReplaceReason"] = optional_text(rec.last_replace_reason);
  out["lastProbeFailure"] = summarize_optional_string(rec.last_probe_failure);
  out["lastProbeFailureSource"] = optional_text(rec.last_probe_failure_source);
  out["reasonCode"] = optional_text(row.reason_code);
  out["recoverySource"] = optional_text(row.recovery_source);
  out["retryable"] = row.retryable;
  out["userAction"] = optional_text(row.user_action);
  out["hasStoppingPredecessor"] = row.has_stopping_predecessor;
  out["recentSpawnCount"] = row.recent_spawn_count;
  out["recentReplaceCount"] = row.recent_replace_count;
  out["recentForceKillCount"] = row.recent_force_kill_count;
  return out;
}

// Lists the first 80 rows but counts them all: 95 rows give rowCount 95, rowsTruncated true and 80
// entries.
json Sanitizer::runtime_pool_snapshot(const runtime::RuntimePoolSnapshot& snapshot) const {
  json rows = json::array();
  for (std::size_t i = 0; i < snapshot.rows.size() && i < kMaxPoolRows; ++i)
    rows.push_back(runtime_pool_row(snapshot.rows[i]));
  const auto& d = snapshot.diagnostics;
  // Counters, times, the reason code and the engine go out as they are; the last end's message and
  // workspace id are summarized.
  json diagnostics{{"orphanEntriesFound", d.orphan_entries_found},
                   {"orphanEntriesCleaned", d.orphan_entries_cleaned},
                   {"orphanEntriesFailed", d.orphan_entries_failed},
                   {"forceKillCount", d.force_kill_count},
                   {"leaseBlockedEvictionCount", d.lease_blocked_eviction_count},
                   {"coordinatorAbortCount", d.coordinator_abort_count},
                   {"startupManagedNodeProcesses", d.startup_managed_node_processes},
                   {"startupResumeHelperNodeProcesses", d.startup_resume_helper_node_processes},
                   {"startupOrphanResidueProcesses", d.startup_orphan_residue_processes},
                   {"runtimeEndDiagnosticsRecorded", d.runtime_end_diagnostics_recorded},
                   {"lastOrphanSweepAtMs", optional_integer(d.last_orphan_sweep_at_ms)},
                   {"lastShutdownAtMs", optional_integer(d.last_shutdown_at_ms)},
                   {"lastRuntimeEndAtMs", optional_integer(d.last_runtime_end_at_ms)},
                   {"lastRuntimeEndReasonCode", optional_text(d.last_runtime_end_reason_code)},
                   {"lastRuntimeEndEngine", optional_text(d.last_runtime_end_engine)},
                   {"lastRuntimeEndMessage", summarize_optional_string(d.last_runtime_end_message)},
                   {"lastRuntimeEndWorkspaceId", summarize_optional_string(d.last_runtime_end_workspace_id)}};
  json observability = json::array();
  // Engine observability, like summary and budgets below, goes through its record's own conversion
  // and not through the summaries here, so what that conversion gives lands in the bundle without
  // a choice made in this code.
  for (const auto& engine : snapshot.engine_observability) observability.push_back(types::to_parsed_value(engine));
  return json{{"rows", std::move(rows)},
              {"rowCount", snapshot.rows.size()},
              {"rowsTruncated", snapshot.rows.size() > kMaxPoolRows},
              {"summary", types::to_parsed_value(snapshot.summary)},
              {"budgets", types::to_parsed_value(snapshot.budgets)},
              {"diagnostics", std::move(diagnostics)},
              {"engineObservability", std::move(observability)}};
}

// Follows a logged value down level by level and summarizes the leaves. Given a depth limit above
// 1, {"a": [1, 2]} becomes an object with keyCount 1, whose field a is an array of length 2 with
// two number summaries. Key names are kept; depth counts the containers above the value.
json Sanitizer::diagnostic_payload(const json& value, int depth) const {
  // Without this stop the recursion would go as deep as the input does. Only containers are cut; a
  // string or number at the limit still gets its summary.
  if (depth >= kMaxPayloadDepth && (value.is_array() || value.is_object()))
    return json{{"kind", "truncated"}, {"depth", depth}};
  if (value.is_array()) {
    json items = json::array();
    for (std::size_t i = 0; i < value.size() && i < kMaxPayloadItems; ++i)
      items.push_back(diagnostic_payload(value[i], depth + 1));
    return json{{"kind", "array"},
                {"length", value.size()},
                {"itemsTruncated", value.size() > kMaxPayloadItems},
                {"items", std::move(items)}};
  }
  if (value.is_object()) {
    json fields = json::object();
    std::size_t taken = 0;
    // Fields come in key order, so the 40 lowest names are kept, not the first written.
    for (auto it = value.begin(); it != value.end() && taken < kMaxPayloadItems; ++it, ++taken)
      fields[it.key()] = diagnostic_payload(it.value(), depth + 1);
    return json{{"kind", "object"},
                {"keyCount", value.size()},
                {"keysTruncated", value.size() > kMaxPayloadItems},
                {"fields", std::move(fields)}};
  }
  return summarize_json_value(value);
}

}  // namespace tolvex::diagnostics_bundle
