/*
 * Starts a thread by acquiring a session, asking it for a new thread and reading the error text to
 * choose the next step. A stopping-runtime error repeats acquire and start once within the same
 * sequence. If the sequence still fails with a hook-like error, the whole sequence runs again with
 * the hook-safe acquire, so one call makes at most four thread starts. The choices rest on
 * lowercased substring matches, so rewording an error message elsewhere can change which path is
 * taken.
 */
#include "codex_threads/start_thread_retry.h"

#include <functional>

#include "codex_threads/model_selection.h"
#include "core/log.h"
#include "core/strings.h"
#include "core/unicode.h"
#include "runtime/runtime_manager.h"

namespace tolvex::codex_threads {

using nlohmann::json;

namespace {

bool has(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// The first match wins, so the order decides mixed messages: "SessionStart hook timed out:
// permission denied" gives thread_start_timeout, not hook_permission_denied. The last line is
// still reachable after a trigger: "session start failed", written with a space, matches none of
// the tests above it.
std::string fallback_reason(std::string_view primary_error) {
  auto lower = core::ascii_lower(primary_error);
  if (has(lower, "invalid_thread_start_response")) return "invalid_thread_start_response";
  if (has(lower, "timed out") || has(lower, "timeout")) return "thread_start_timeout";
  if (has(lower, "permission") || has(lower, "denied")) return "hook_permission_denied";
  if (has(lower, "hook") || has(lower, "sessionstart")) return "sessionstart_hook_failure";
  return "thread_start_failure";
}

// Newlines become spaces so the summary stays on one line. The limit counts Unicode scalars, not
// bytes: a text of 321 scalars is cut to 320 and then gets "...", while one of 320 is returned
// whole.
std::string failure_summary(std::string_view primary_error) {
  std::string text(unicode::trim(primary_error));
  for (auto& c : text)
    if (c == '\n') c = ' ';
  constexpr std::size_t kMax = 320;
  if (unicode::scalar_count(text) <= kMax) return text;
  return std::string(unicode::truncate_scalars(text, kMax)) + "...";
}

using Acquire = std::function<Result<SessionPtr>()>;

Result<json> start_sequence(CodexSessionService& service, const Acquire& acquire, const std::string& workspace_id,
                            const std::optional<std::string>& profile_id, const std::optional<std::string>& model) {
  // The session itself is not used here; start_thread_core is given the sessions map instead. A
  // failed acquire returns at once, without the race retry below.
  TRY(acquire());
  auto answer = start_thread_core(service.sessions(), workspace_id, profile_id, model);
  if (answer || !is_stopping_runtime_race_error(answer.error())) return answer;
  log::warn("[start_thread] retrying after stopping runtime race for workspace {}: {}", workspace_id, answer.error());
  // A managed provider's runtime is its own pool row.
  auto runtime_key = session_key_for_provider(workspace_id, profile_id);
  if (auto* pool = service.pool()) {
    // The pool has to agree to a recovery before the second acquire; its error ends the sequence.
    // Without a pool the second acquire follows directly.
    TRY(pool->ensure_recovery_ready("codex", runtime_key));
    pool->note_guard_event(runtime_key, "codex", "create-session-stopping-race", "reacquire-after-stopping-race");
  }
  TRY(acquire());
  auto again = start_thread_core(service.sessions(), workspace_id, profile_id, model);
  if (again || !is_stopping_runtime_race_error(again.error())) return again;
  log::warn("[start_thread] stopping runtime race retry exhausted for workspace {}: {}", workspace_id, again.error());
  // This text mentions no hook, so an exhausted race does not set off the hook-safe fallback in
  // the caller.
  return Err(
      "[SESSION_CREATE_RUNTIME_RECOVERING] Managed runtime was restarting while creating this session. The app "
      "retried automatically but could not acquire a healthy runtime yet. Reconnect the workspace and try again.");
}

}  // namespace

bool is_stopping_runtime_race_error(std::string_view text) {
  auto lower = core::ascii_lower(text);
  return has(lower, "manual shutdown") || has(lower, "manual_shutdown") ||
         (has(lower, "[runtime_ended]") && has(lower, "stopped after"));
}

// "hook failed" and "SessionStart: thread/start" are triggers; "thread/start failed" is not,
// because nothing in it mentions a hook.
bool is_hook_safe_fallback_trigger(std::string_view text) {
  auto lower = core::ascii_lower(text);
  if (has(lower, "invalid_thread_start_response")) return true;
  bool hook = has(lower, "hook") || has(lower, "sessionstart") || has(lower, "session start");
  if (!hook) return false;
  for (std::string_view word : {"failed", "error", "permission", "denied", "timed out", "timeout"})
    if (has(lower, word)) return true;
  return has(lower, "thread/start");
}

json attach_hook_safe_fallback_metadata(json answer, std::string_view primary_error) {
  json record = {{"mode", "session-hooks-disabled"},
                 {"reason", fallback_reason(primary_error)},
                 {"primaryFailureSummary", failure_summary(primary_error)},
                 {"notice",
                  "tolvex skipped project SessionStart hooks for this thread because the primary thread creation "
                  "path was blocked. Project hook context may be incomplete; inspect .codex/hooks.json."}};
  if (answer.is_object()) {
    answer[std::string(kHookSafeFallbackKey)] = std::move(record);
    return answer;
  }
  return json{{"result", std::move(answer)}, {std::string(kHookSafeFallbackKey), std::move(record)}};
}

Result<json> start_thread_with_runtime_retry_for_provider(CodexSessionService& service,
                                                         const std::optional<std::string>& model,
                                                         const std::optional<std::string>& profile_id,
                                                         const std::string& workspace_id) {
  auto normalized_model = model ? normalize_model_id(std::string_view(*model)) : std::nullopt;
  // A missing or blank profile becomes the disk profile here, so acquire and thread start are
  // given the same id.
  auto profile = unicode::trimmed_or_none(profile_id).value_or(std::string(kDiskProfile));
  auto primary = start_sequence(
      service, [&] { return service.ensure_codex_session_for_provider(workspace_id, profile); }, workspace_id, profile,
      normalized_model);
  // Errors from acquiring the session arrive here too, so a hook-like failure while the child was
  // being spawned also leads to the fallback.
  if (primary || !is_hook_safe_fallback_trigger(primary.error())) return primary;
  log::warn("[start_thread] attempting hook-safe fallback for workspace {} after primary failure: {}", workspace_id,
            primary.error());
  auto fallback = start_sequence(
      service, [&] { return service.ensure_codex_session_without_session_hooks_for_provider(workspace_id, profile); },
      workspace_id, profile, normalized_model);
  // Both errors are reported, since the second alone would hide why the fallback was tried.
  if (!fallback)
    return Errf("Primary create-session failed: {}\nHook-safe fallback thread/start failed: {}", primary.error(),
                fallback.error());
  return attach_hook_safe_fallback_metadata(std::move(*fallback), primary.error());
}

}  // namespace tolvex::codex_threads
