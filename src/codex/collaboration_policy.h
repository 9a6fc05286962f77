#pragma once
// Which collaboration rules a Codex session enforces, and the two modes a
// thread can be in.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace tolvex::codex::collaboration_policy {

enum class CollaborationProfile { OfficialCompatible, StrictLocal };

inline constexpr std::string_view kProfileVariable = "RAVIK_CODEX_COLLABORATION_PROFILE";

// StrictLocal for "strict", "strictlocal", "strict-local" or "strict_local"
// (trimmed, any case); OfficialCompatible for anything else or no value.
CollaborationProfile profile_from_text(std::optional<std::string_view> value);
// Reads the variable on every call, so a change applies to the next message.
CollaborationProfile resolve_collaboration_profile();
// Whether that profile is StrictLocal, the one the plan hooks act in.
bool strict_local_profile();

// "plan" and "code" as they are, "default" as "code" (trimmed, any case);
// anything else gives none.
std::optional<std::string> normalize_mode(std::optional<std::string_view> mode);

inline constexpr std::string_view kPolicyVersion = "tolvex-collaboration-policy/v1";

// The mode a turn runs in, why it is not the requested one, and what the
// agent is told about it.
struct CodexCollaborationPolicy {
  std::string effective_mode;  // "plan" or "code"
  std::vector<std::string> instructions;
  std::optional<std::string> selected_mode;  // as requested, trimmed and lower-cased
  std::optional<std::string> fallback_reason;
  std::string policy_version{kPolicyVersion};
  CollaborationProfile profile = CollaborationProfile::OfficialCompatible;
  bool block_user_input = false;
};

// From the page's collaboration-mode request (a string, or an object's "mode",
// else its "id") and the mode the thread last ran in.
CodexCollaborationPolicy resolve_policy(const nlohmann::json* collaboration_mode,
                                        std::optional<std::string_view> thread_mode);

// The "collaborationMode" object of "turn/start": the request's members kept,
// the policy's written over them, its instructions added to the developer
// instructions once.
nlohmann::json apply_policy_to_collaboration_mode(nlohmann::json collaboration_mode,
                                                  const CodexCollaborationPolicy& policy);

}  // namespace tolvex::codex::collaboration_policy
