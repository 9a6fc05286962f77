#pragma once
// Codex provider profiles: the user's own Codex configuration (the disk
// profile) or a managed provider of the provider store, whose config.toml and
// auth.json are written into a private Codex home per provider.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/result.h"
#include "types/providers.h"

namespace tolvex::vendors::provider_profile {

inline constexpr std::string_view kDiskProfileId = "__disk__";

// The store's codex section as sessions see it: only the providers.
struct ProviderStoreView {
  std::map<std::string, nlohmann::json> providers;
};

struct DiskProfile {
  bool operator==(const DiskProfile&) const = default;
};
struct ManagedProfile {
  std::string id;
  std::string name;
  std::string config_toml;               // trimmed, never empty
  std::optional<std::string> auth_json;  // trimmed; none when blank
  bool operator==(const ManagedProfile&) const = default;
};
using CodexProviderProfile = std::variant<DiskProfile, ManagedProfile>;

struct CodexProviderBinding {
  std::string provider_profile_id;
  std::string provider_profile_source;
  std::string provider_profile_name;
  std::string provider_availability;
  bool operator==(const CodexProviderBinding&) const = default;
};

struct MaterializedCodexProviderProfile {
  std::filesystem::path codex_home;
  std::optional<std::string> extra_args;  // shell-escaped -c overrides
};

// "failed to read provider config {path}: ..." / "failed to parse provider config {path}: ...".
Result<ProviderStoreView> read_config();
Result<types::CodexProviderConfig> value_to_codex_provider(const std::string& id, const nlohmann::json& value);

Result<CodexProviderProfile> resolve_codex_provider_profile(const std::optional<std::string>& id);
// Both files are checked before either is written; an auth.json left from an
// earlier profile text is removed when the profile has none.
Result<std::optional<MaterializedCodexProviderProfile>> materialize_codex_provider_profile(
    const CodexProviderProfile& profile);
// Under a given application home (the form above asks app_paths for it).
Result<std::optional<MaterializedCodexProviderProfile>> materialize_codex_provider_profile_in(
    const std::filesystem::path& app_home, const CodexProviderProfile& profile);

CodexProviderBinding binding(const CodexProviderProfile& profile);
CodexProviderBinding codex_provider_binding_for_profile_id(const std::string& id);

std::string codex_runtime_key(std::string_view workspace_id, std::string_view provider_id);
std::string legacy_codex_runtime_key(std::string_view workspace_id);
bool is_valid_provider_dir_name(std::string_view id);

std::string shell_escape_codex_arg(std::string_view arg);
std::string join_shell_escaped_codex_args(const std::vector<std::string>& args);

// 0600, replaced atomically; "failed to write {path}: ...".
Status write_file_with_owner_only_permissions(const std::filesystem::path& path, std::string_view text);

}  // namespace tolvex::vendors::provider_profile

TOLVEX_DECLARE_RECORD(tolvex::vendors::provider_profile::CodexProviderBinding);
