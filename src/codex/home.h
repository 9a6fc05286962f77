#pragma once
// Where Codex keeps its files: the global home and a workspace's home.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tolvex::types {
struct WorkspaceEntry;
}

namespace tolvex::codex::home {

// $CODEX_HOME (expanded as a home setting) when set, else ".codex" in the home
// folder; nothing when neither exists.
std::optional<std::filesystem::path> resolve_default_codex_home();

// The workspace's own `codexHome` setting (relative to its folder), else for a
// worktree its parent's setting (relative to the parent's folder), else the
// global home. A `.tovarine` folder in a repository is not taken on its own:
// a cloned repository must not choose the configuration Codex runs with.
std::optional<std::filesystem::path> resolve_workspace_codex_home(const types::WorkspaceEntry& workspace,
                                                                  const types::WorkspaceEntry* parent = nullptr);

// Trims and expands one leading reference: "~", "~/x", "$NAME", "${NAME}" or
// "%NAME%". An unknown reference stays literal. Nothing for a blank text.
std::optional<std::filesystem::path> normalize_codex_home(std::string_view text);

// $HOME, else $USERPROFILE, each only when set to non-blank text.
std::optional<std::string> resolve_home_dir();

// A variable by name as written, then in upper case, then lower case; "home"
// in any case is the home folder.
std::optional<std::string> resolve_env_var(std::string_view name);

// The trimmed value joined with the rest, less its leading separators.
std::filesystem::path join_env_path(std::string_view value, std::string_view rest);

}  // namespace tolvex::codex::home
