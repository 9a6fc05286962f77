#pragma once
// Claude Code's settings.json in the effective Claude home: reading and
// writing it, putting a provider's allowed settings into it, and the built-in
// local provider that stands for the file as the user keeps it.

#include <filesystem>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "core/result.h"
#include "types/providers.h"
#include "vendors/provider_store.h"

namespace tolvex::vendors::commands {

// "Cannot determine claude home directory" without a Claude home.
Result<std::filesystem::path> claude_settings_path();

// The settings object; an empty one when there is no file or it is blank.
// Valid JSON that is not an object is refused (naming the file), so that no
// write replaces what the user keeps there.
Result<nlohmann::json> read_claude_settings();
// Adds env.CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC = "1" (when env is an
// object or missing); owner-only, replaced atomically.
Status write_claude_settings(const nlohmann::json& settings);

// Copies the allow-listed, non-null members of the provider's settingsConfig
// and records the provider's id; does nothing when settingsConfig is not an
// object.
Status apply_provider_to_claude_settings(const nlohmann::json& provider_value, const std::string& provider_id);

// Reads only: the local provider needs an existing settings object.
Status ensure_local_claude_settings_ready();
types::ProviderConfig build_local_provider(bool active);
std::optional<std::string> resolve_provider_name(const ProviderSection& claude, const std::string& id);

struct ClaudeCurrentConfig {
  std::string api_key;
  std::string base_url;
  std::string auth_type;
  std::optional<std::string> provider_id;    // left out when absent
  std::optional<std::string> provider_name;  // left out when absent
};

Result<ClaudeCurrentConfig> current_claude_config();

}  // namespace tolvex::vendors::commands

TOLVEX_DECLARE_RECORD(tolvex::vendors::commands::ClaudeCurrentConfig);
