#pragma once
// The provider store: config.json in the application home, holding the Claude
// and Codex providers with the current one of each, and the Gemini options.
//
// The file carries credentials, so it is owner-only and replaced atomically.
// Changes go through update_config, which takes the store's lock, re-reads the
// file and applies only the caller's edit, so two overlapping commands never
// lose each other's change.
//
//   TRY(commands::update_config([&](TovarineConfig& config) -> Status {
//     config.codex.current = id;
//     return {};
//   }));

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/result.h"
#include "types/providers.h"

namespace tolvex::vendors::commands {

// The id of the built-in entry that stands for Claude's settings.json as kept by hand.
inline constexpr std::string_view kLocalProviderId = "__local_settings_json__";

// The Claude and Codex sections have the same shape.
struct ProviderSection {
  nlohmann::json providers = nlohmann::json::object();  // id -> stored value (any JSON)
  std::optional<std::string> current;
};

struct GeminiSection {
  bool enabled = true;
  std::map<std::string, std::string> env;
  std::optional<std::string> auth_mode = std::string("login_google");
};

struct TovarineConfig {
  std::optional<nlohmann::json> version;  // kept as read; none writes null
  ProviderSection claude;
  ProviderSection codex;
  GeminiSection gemini;
  nlohmann::json other = nlohmann::json::object();  // top-level keys we do not interpret
};

// config.json in the application home; an error (not a relative path) when
// there is no home folder.
Result<std::filesystem::path> config_path();

// Defaults when the file is missing or blank; "Failed to read config: ..." or
// "Failed to parse config: ...".
Result<TovarineConfig> read_config();
// Replaces the whole file (0600); "Failed to create config dir: ...",
// "Failed to write config: ...".
Status write_config(const TovarineConfig& config);
// Read, edit and write under the store's lock. Nothing is written when the
// read or the edit fails.
Status update_config(const std::function<Status(TovarineConfig&)>& edit);

// The text form (exact key order of the file).
std::string config_to_text(const TovarineConfig& config);
Result<TovarineConfig> config_from_text(std::string_view text);

nlohmann::json claude_provider_to_value(const types::ProviderConfig& provider);
types::ProviderConfig value_to_claude_provider(const std::string& id, const nlohmann::json& value, bool active);
nlohmann::json codex_provider_to_value(const types::CodexProviderConfig& provider);
types::CodexProviderConfig value_to_codex_provider(const std::string& id, const nlohmann::json& value, bool active);

// A stored integer that fits i64 (fractions and larger numbers are none).
std::optional<std::int64_t> stored_i64(const nlohmann::json& value, std::string_view key);

// Later than every usable stored createdAt, normally the current time.
std::int64_t next_provider_created_at(const nlohmann::json& providers, std::int64_t now_ms);
std::int64_t next_provider_created_at(const nlohmann::json& providers);
void set_provider_created_at(nlohmann::json& value, std::optional<std::int64_t> created_at);

void sort_claude_providers_by_order(std::vector<types::ProviderConfig>& providers);
void sort_codex_providers_by_created_at(std::vector<types::CodexProviderConfig>& providers);

// The listings: every stored entry converted and sorted (the Claude list
// skips an entry under the reserved local id).
std::vector<types::ProviderConfig> list_claude_providers(const ProviderSection& section);
std::vector<types::CodexProviderConfig> list_codex_providers(const ProviderSection& section);

}  // namespace tolvex::vendors::commands
