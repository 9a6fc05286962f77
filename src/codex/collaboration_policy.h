#pragma once
// Which collaboration rules a Codex session enforces, and the two modes a
// thread can be in.

#include <optional>
#include <string>
#include <string_view>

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

}  // namespace tolvex::codex::collaboration_policy
