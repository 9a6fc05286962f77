#pragma once
// Custom prompts: Markdown files with an optional "---" header (description,
// argument hint), kept in two scopes per workspace: the application's own
// folder for the workspace and the "prompts" folder of its Codex home.
//
//   auto parsed = parse_frontmatter(text);   // description, hint, body
//   auto file = build_prompt_contents(description, hint, body);   // reads back the same

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "storage/settings_store.h"
#include "types/json_codec.h"

namespace tolvex::assistant_resources {

struct CustomPromptEntry {
  std::string name;
  std::string path;
  std::optional<std::string> description;
  std::optional<std::string> argument_hint;
  std::string content;
  std::optional<std::string> scope;
};

struct Frontmatter {
  std::optional<std::string> description;
  std::optional<std::string> argument_hint;
  std::string body;
};

Frontmatter parse_frontmatter(std::string_view text);
std::vector<CustomPromptEntry> discover_prompts_in(const std::filesystem::path& folder,
                                                   const std::optional<std::string>& scope);
Result<std::string> sanitize_prompt_name(std::string_view name);
std::string build_prompt_contents(const std::optional<std::string>& description,
                                  const std::optional<std::string>& argument_hint, std::string_view content);

// `storage_path` is the workspaces file of the state; its folder is the data folder.
Result<std::filesystem::path> workspace_prompts_dir(const std::filesystem::path& storage_path,
                                                    const types::WorkspaceEntry& entry);
std::optional<std::filesystem::path> default_prompts_dir_for_workspace(const storage::WorkspaceMap& workspaces,
                                                                       const types::WorkspaceEntry& entry);
Result<std::vector<std::filesystem::path>> prompt_roots_for_workspace(const std::filesystem::path& storage_path,
                                                                      const storage::WorkspaceMap& workspaces,
                                                                      const types::WorkspaceEntry& entry);
Result<types::WorkspaceEntry> require_workspace_entry(const storage::WorkspaceMap& workspaces, std::string_view id);
Status ensure_path_within_roots(const std::filesystem::path& path, const std::vector<std::filesystem::path>& roots);

// A rename, or a copy and remove across file systems. The rename is a seam for
// tests (EXDEV without a second file system).
using RenameFn = int (*)(const char* from, const char* to);
Status move_file(const std::filesystem::path& from, const std::filesystem::path& to, RenameFn rename = nullptr);

// Whether `path` lies under `root`, component by component, as written.
bool path_starts_with(const std::filesystem::path& path, const std::filesystem::path& root);

}  // namespace tolvex::assistant_resources

TOLVEX_DECLARE_RECORD(tolvex::assistant_resources::CustomPromptEntry);
