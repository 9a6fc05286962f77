#include "codex/collaboration_policy.h"

#include "core/env.h"
#include "core/unicode.h"

namespace tolvex::codex::collaboration_policy {

CollaborationProfile profile_from_text(std::optional<std::string_view> value) {
  if (!value || !unicode::is_valid_utf8(*value)) return CollaborationProfile::OfficialCompatible;
  auto text = unicode::to_lower(unicode::trim(*value));
  if (text == "strict" || text == "strictlocal" || text == "strict-local" || text == "strict_local")
    return CollaborationProfile::StrictLocal;
  return CollaborationProfile::OfficialCompatible;
}

CollaborationProfile resolve_collaboration_profile() {
  auto value = env::get(kProfileVariable);
  return value ? profile_from_text(std::string_view(*value)) : CollaborationProfile::OfficialCompatible;
}

bool strict_local_profile() { return resolve_collaboration_profile() == CollaborationProfile::StrictLocal; }

std::optional<std::string> normalize_mode(std::optional<std::string_view> mode) {
  if (!mode) return std::nullopt;
  auto text = unicode::to_lower(unicode::trim(*mode));
  if (text == "plan" || text == "code") return text;
  if (text == "default") return std::string("code");
  return std::nullopt;
}

}  // namespace tolvex::codex::collaboration_policy
