#pragma once
// Where Gemini CLI keeps its chats, and which of them belong to a workspace.
// A chat is tmp/<alias>/chats/session-*.json (one document) or
// session-*.jsonl (a header line, message lines and "$set" updates); the alias
// folder's project root comes from .project_root or projects.json.

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/deadline.h"
#include "core/result.h"
#include "core/sync.h"

namespace tolvex::engine::gemini_history {

// "~" gives the home folder; "~/x" and "~\x" the home folder joined with x.
std::optional<std::filesystem::path> expand_home_prefixed_path(std::string_view value);
// The folder gemini keeps its settings and chats in. A custom home (the
// engine's homeDir) names the folder that holds .gemini, or .gemini itself
// when that is its last component; $GEMINI_CLI_HOME names the folder that
// holds .gemini, as gemini reads it; else ~/.gemini.
std::filesystem::path resolve_gemini_base_dir(const std::optional<std::string>& custom_home);
// GEMINI_CLI_HOME for a gemini child that must use the same folder: the custom
// home trimmed, home-expanded and absolute (gemini takes the variable
// literally), its parent when it names .gemini itself. None without one.
std::optional<std::string> gemini_cli_home_for_child(const std::optional<std::string>& custom_home);

bool is_chat_file_name(const std::filesystem::path& path);
// Chat files below a folder, sorted, each once; folder links are followed
// but a cycle of them is walked once.
std::vector<std::filesystem::path> collect_chat_files_sync(const std::filesystem::path& root);
// Sorts paths as std::filesystem::path orders them, name by name, without
// duplicates, at the cost of a text comparison.
void sort_paths(std::vector<std::filesystem::path>& paths);

std::optional<std::string> project_alias_from_chat_path(const std::filesystem::path& path);
std::optional<std::string> read_project_root_file(const std::filesystem::path& path);
std::map<std::string, std::string> load_projects_alias_map(const std::filesystem::path& base);
std::optional<std::string> resolve_project_root(const std::filesystem::path& base, const std::string& alias,
                                                const std::map<std::string, std::string>& alias_map);

std::vector<std::string> build_path_variants(std::string_view value);
std::vector<std::string> build_workspace_path_variants(std::string_view workspace_path);
bool path_is_same_or_child(std::string_view candidate, std::string_view base);
bool matches_workspace_path(std::string_view project_root, const std::vector<std::string>& workspace_variants);

// The chat files of tmp and history below the base, sorted; with a workspace
// path only those whose project lies on its path.
std::vector<std::filesystem::path> find_chat_files(const std::filesystem::path& base,
                                                   const std::optional<std::string>& workspace_path);
// The same, shared: kept while the folders and the project roots are unchanged.
std::shared_ptr<const std::vector<std::filesystem::path>> find_chat_files_shared(
    const std::filesystem::path& base, const std::optional<std::string>& workspace_path);

Result<std::string> normalize_session_id(std::string_view raw);

// One chat of a workspace: its file and its document (chat_document.h).
struct ChatFile {
  std::filesystem::path path;
  nlohmann::json document;
};

inline constexpr core::NamedTimeout kSessionScanTimeout{"gemini_history.session_scan", std::chrono::seconds(60)};
inline constexpr std::string_view kSessionScanTimedOut = "Gemini session scan timed out";

// The chats whose project lies on the workspace's path, in path order; files
// that cannot be read or parsed are left out. A blank workspace path touches
// nothing. Stops early (with what it has) once `cancel` is cancelled.
std::vector<ChatFile> resolve_workspace_session_files(const std::optional<std::string>& custom_home,
                                                      std::string_view workspace_path,
                                                      const core::CancellationToken* cancel = nullptr);
// The same within kSessionScanTimeout, else kSessionScanTimedOut.
Result<std::vector<ChatFile>> resolve_workspace_session_files_with_timeout(const std::optional<std::string>& custom_home,
                                                                           std::string_view workspace_path);

}  // namespace tolvex::engine::gemini_history
