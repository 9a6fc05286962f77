#pragma once
// Creating a Codex thread, with the two failures of a fresh child handled
// here instead of shown to the user: a runtime that was stopping while the
// thread was created is acquired again and asked once more, and a start that
// the project's SessionStart hooks broke is retried on a child started
// without session hooks, the answer marked so the page can say so.

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "codex_threads/session_runtime.h"
#include "core/result.h"

namespace tolvex::codex_threads {

inline constexpr std::string_view kHookSafeFallbackKey = "tolvexHookSafeFallback";

// "manual shutdown" / "manual_shutdown", or "[runtime_ended]" with "stopped after".
bool is_stopping_runtime_race_error(std::string_view text);
// "invalid_thread_start_response", or a hook mention with a failure word or "thread/start".
bool is_hook_safe_fallback_trigger(std::string_view text);
// The answer with the fallback record under "tolvexHookSafeFallback"; an
// answer that is no object is wrapped as {"result": answer, ...}.
nlohmann::json attach_hook_safe_fallback_metadata(nlohmann::json answer, std::string_view primary_error);

Result<nlohmann::json> start_thread_with_runtime_retry_for_provider(CodexSessionService& service,
                                                                   const std::optional<std::string>& model,
                                                                   const std::optional<std::string>& profile_id,
                                                                   const std::string& workspace_id);

}  // namespace tolvex::codex_threads
