#pragma once
// Starting one turn of a Codex conversation: the "turn/start" request with
// its input items, the approval and sandbox policy of the access mode, the
// reasoning settings and the collaboration mode carrying the plan/code policy
// (or, for a child without collaboration modes, the policy as a prompt in
// front of the user's text). A thread the child does not know is resumed and
// the turn retried twice; a child that refuses the collaboration mode gets
// the turn once more without it, and the session remembers.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "codex_threads/thread_ops.h"
#include "core/deadline.h"
#include "core/result.h"

namespace tolvex::codex_threads {

inline constexpr core::NamedTimeout kResumeRetryFirstWait{"codex_threads.resume_retry_first", std::chrono::milliseconds(150)};
inline constexpr core::NamedTimeout kResumeRetrySecondWait{"codex_threads.resume_retry_second",
                                                           std::chrono::milliseconds(350)};

struct TurnStartRequest {
  std::string workspace_id;
  std::string thread_id;
  std::string text;
  std::optional<std::string> provider_profile_id;
  std::optional<std::string> model;
  std::optional<std::string> effort;
  std::optional<std::string> access_mode;
  std::optional<std::vector<std::string>> images;
  std::optional<nlohmann::json> collaboration_mode;
  std::optional<std::string> preferred_language;
  std::optional<std::string> custom_spec_root;
  bool mode_enforcement = true;
};

struct ExecutionPolicy {
  nlohmann::json sandbox_policy;
  std::string approval_policy;
  std::optional<std::string> override_reason;
};

Result<nlohmann::json> send_user_message_core(SessionMap& sessions, const TurnStartRequest& request);

// Known access modes (trimmed, any ASCII case): absent, "", "current" and
// "default" write in the workspace, "read-only" reads, "full-access" runs
// unsandboxed; any other text reads only. Plan turns under enforcement read only.
ExecutionPolicy resolve_execution_policy(const std::optional<std::string>& access_mode, std::string_view workspace_path,
                                         const std::optional<std::string>& custom_spec_root,
                                         std::string_view effective_mode, bool mode_enforcement);
nlohmann::json build_reasoning_config(const std::optional<std::string>& effort);
std::optional<std::string> normalize_preferred_language(const std::optional<std::string>& language);
std::optional<std::string> normalize_custom_spec_root(const std::optional<std::string>& root);
// Text item first (trimmed, when not blank), then one item per image.
nlohmann::json build_turn_input(std::string_view text, const std::optional<std::vector<std::string>>& images);
void inject_mode_fallback_prompt(nlohmann::json& input, std::string_view effective_mode);
void inject_fallback_prompt_with_directive(nlohmann::json& input, std::string_view directive);
nlohmann::json ensure_collaboration_mode_defaults(nlohmann::json collaboration_mode,
                                                  const std::optional<std::string>& model,
                                                  const std::optional<std::string>& effort);
bool is_collaboration_mode_capability_error(const nlohmann::json& answer);
// "FIRST_PACKET_TIMEOUT:<seconds>:..." for a first send that timed out.
std::string first_packet_timeout_text(core::Duration timeout);

}  // namespace tolvex::codex_threads
