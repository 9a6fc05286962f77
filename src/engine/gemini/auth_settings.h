#pragma once
// The user's Gemini vendor settings for one turn, read afresh from the
// provider store (config.json, member "gemini"): extra variables for the
// child, the flags that pick gemini's authentication back end, and the hint
// written into gemini's own settings.json so that it starts with the matching
// authentication type.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/env.h"

namespace tolvex::engine::gemini {

struct GeminiVendorRuntimeConfig {
  std::optional<std::string> auth_mode;       // trimmed, non-empty
  std::map<std::string, std::string> env;     // trimmed names, non-empty values
  bool operator==(const GeminiVendorRuntimeConfig&) const = default;
};

// Never fails: a missing or unreadable store, or one switched off, is empty.
GeminiVendorRuntimeConfig load_gemini_vendor_runtime_config();
// From a store's text (the same rules).
GeminiVendorRuntimeConfig vendor_runtime_config_from_text(std::string_view text);

// One of "custom", "login_google", "gemini_api_key", "vertex_adc",
// "vertex_service_account", "vertex_api_key" (trimmed, ASCII case ignored), or none.
std::optional<std::string> normalize_auth_mode(const std::optional<std::string>& mode);
// Sets or removes GOOGLE_GENAI_USE_GCA and GOOGLE_GENAI_USE_VERTEXAI; nothing without a mode.
void apply_gemini_auth_env(env::EnvMap& child_env, const std::optional<std::string>& normalized_mode);
// gemini's "selectedType" for a mode ("oauth-personal" without one).
std::string_view selected_auth_type(const std::optional<std::string>& normalized_mode);

// The folder of gemini's settings, the one its chats are found in
// (gemini_history::resolve_gemini_base_dir); none when the user's home is unknown.
std::optional<std::filesystem::path> gemini_settings_dir(const std::optional<std::string>& home_override);
// Writes security.auth.selectedType (and useExternal false) into
// settings.json, atomically and only when that changes the file; never over a
// file that is not a JSON object. Problems are logged.
void persist_gemini_auth_hint(const std::optional<std::string>& home_override,
                              const std::optional<std::string>& auth_mode);

}  // namespace tolvex::engine::gemini
