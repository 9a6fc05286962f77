#pragma once
// Which executable of an agent program (or npm, node) runs, and the PATH its
// children get.
//
// Programs started from a desktop launcher often see a bare PATH, so the search
// adds the folders where package managers, tool chains and version managers put
// their executables, npm's global bin folder among them. Nothing is kept
// between calls except npm's answer for a few seconds: every call reads the
// environment and the file system afresh.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/deadline.h"
#include "core/result.h"

namespace tolvex::agent_cli {

// How long `npm config get prefix` may take before the search goes on without it.
inline constexpr core::NamedTimeout kNpmPrefixTimeout{"app_server_cli.npm_prefix",
                                                      std::chrono::seconds(3)};

// The executable to run for `name`: a configured path that exists (file or
// folder, returned as given), else the copy beside the program, else the first
// hit on the extended search path, else the first hit on PATH.
std::optional<std::filesystem::path> find_cli_binary(std::string_view name,
                                                     const std::optional<std::string>& configured_path);

// `name` in "cli" beside the running program, or in "../Resources/cli".
std::optional<std::filesystem::path> bundled_cli_binary(std::string_view name);

// The fixed folders, the per-user tool folders below $HOME, nvm's node bins
// and npm's global bin folder, in that order, whether or not they exist.
std::vector<std::filesystem::path> get_extra_search_paths();

// The folder of the configured path, PATH's entries, then the existing extra
// folders, without duplicates.
std::vector<std::filesystem::path> build_seed_search_paths(
    const std::optional<std::string>& configured_path, const std::vector<std::filesystem::path>& extra);

// Appends `candidate` unless an equal path (component by component) is there.
void push_unique_path(std::vector<std::filesystem::path>& list, const std::filesystem::path& candidate);

// The seed list joined with ":"; empty when a folder holds ":" itself.
std::string build_search_paths(const std::optional<std::string>& configured_path);

// The value for a child's PATH, or nothing (the child keeps the inherited PATH).
std::optional<std::string> build_codex_path_env(const std::optional<std::string>& configured_path);

// npm's global bin folder for an npm prefix ("undefined", "null" or blank: none).
std::optional<std::filesystem::path> resolve_npm_global_bin_dir_from_prefix(std::string_view prefix);

// The program a setting names, where a spawn finds it: a path (holding "/")
// as given (untrimmed), a bare name as found on `path_env` (the PATH a child
// gets; nothing: the inherited one). Nothing when the setting is blank. An
// error naming the setting's value when the path names nothing, a folder or
// a file that may not be run, or no folder of the search path holds the
// name, so that neither a detection nor a start reports some other copy, or
// a bare "No such file", for a broken setting.
Result<std::optional<std::string>> locate_configured_program(std::string_view program,
                                                             const std::optional<std::string>& configured,
                                                             const std::optional<std::string>& path_env);

// "direct", "exe-binary", "cmd-wrapper", "bat-wrapper" or "ps1-wrapper" by extension.
std::string wrapper_kind_for_binary(std::string_view path);

// A configured OpenCode path counts only when its name is "opencode" (any case),
// so a setting cannot make the OpenCode engine run some other program.
Result<std::filesystem::path> resolve_safe_opencode_binary(const std::optional<std::string>& configured_path);

}  // namespace tolvex::agent_cli
