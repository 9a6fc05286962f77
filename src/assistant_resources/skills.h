#pragma once
// Agent skills: a folder holding a `SKILL.md`, or a loose `.md` file, in the
// skills folders the agents read (the workspace's own, `.claude`, `.codex`,
// `.agents` and `.gemini` of the workspace, the user's custom folders, the
// Claude, Claude plug-in, Codex, agents and Gemini homes), merged by source.
//
//   auto sources = TRY(skill_sources_for_workspace(map, storage_path, id, roots, claude_home));
//   auto skills = scan_skill_sources(sources);   // on the blocking pool

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "storage/settings_store.h"
#include "types/json_codec.h"

namespace tolvex::assistant_resources {

inline constexpr std::uint64_t kSkillFileMaxBytes = 1'048'576;
inline constexpr std::size_t kSkillHeaderMaxLines = 29;

struct SkillEntry {
  std::optional<std::string> description;
  bool enabled = true;
  std::string name;
  std::string path;
  std::string source;
};

// The folders of one listing, highest priority first; resolved under the
// workspaces lock, scanned after it.
struct SkillSources {
  std::optional<std::filesystem::path> workspace_managed;
  std::optional<std::filesystem::path> project_claude;
  std::optional<std::filesystem::path> project_codex;
  std::optional<std::filesystem::path> project_agents;
  std::optional<std::filesystem::path> project_gemini;
  std::vector<std::filesystem::path> custom;
  std::optional<std::filesystem::path> global_claude;
  std::vector<std::filesystem::path> global_claude_plugin;
  std::optional<std::filesystem::path> global_codex;
  std::optional<std::filesystem::path> global_agents;
  std::optional<std::filesystem::path> global_gemini;
  // What each scope keeps to: the project folders to the workspace, the
  // Claude folders to the Claude home, every other home's folder to that home.
  std::optional<std::filesystem::path> workspace;
  std::optional<std::filesystem::path> claude_home;
};

// A skill, or the folder holding it, counts only where it resolves inside
// `within` (the scanned folder itself when not given) and in no `.git` below
// it: a repository's link out of the workspace is no skill of the project.
Result<std::vector<SkillEntry>> discover_skills_in(const std::filesystem::path& root, std::string_view source,
                                                   const std::optional<std::filesystem::path>& within = std::nullopt);
std::optional<std::string> extract_description(const std::filesystem::path& file);
std::optional<std::string> extract_description_from(std::string_view text);
std::vector<SkillEntry> merge_skills_by_priority(std::vector<std::vector<SkillEntry>> groups);
std::vector<std::filesystem::path> normalize_custom_skill_roots(const std::vector<std::string>& roots);
Result<std::vector<SkillEntry>> discover_custom_skills_in_roots(const std::vector<std::filesystem::path>& roots);
// The `skills` folders two and three levels below the Claude home's plug-in cache.
std::vector<std::filesystem::path> default_claude_plugin_skills_roots(const std::optional<std::filesystem::path>& claude_home);

Result<std::filesystem::path> workspace_skills_dir_from_path(const std::filesystem::path& storage_path,
                                                             const types::WorkspaceEntry& entry);
std::filesystem::path project_claude_skills_dir(const types::WorkspaceEntry& entry);
std::filesystem::path project_codex_skills_dir(const types::WorkspaceEntry& entry);
std::filesystem::path project_agents_skills_dir(const types::WorkspaceEntry& entry);
std::optional<std::filesystem::path> default_skills_dir_for_workspace(const storage::WorkspaceMap& workspaces,
                                                                      const types::WorkspaceEntry& entry);
std::optional<std::filesystem::path> default_agents_skills_dir();
std::optional<std::filesystem::path> default_gemini_skills_dir();

// "workspace not found" for an unknown id. Call under the workspaces lock.
Result<SkillSources> skill_sources_for_workspace(const storage::WorkspaceMap& workspaces,
                                                 const std::filesystem::path& storage_path,
                                                 const std::string& workspace_id,
                                                 const std::vector<std::filesystem::path>& custom_roots,
                                                 const std::optional<std::filesystem::path>& claude_home);
// Every source scanned (a failing folder logged and empty) and merged.
std::vector<SkillEntry> scan_skill_sources(const SkillSources& sources);

}  // namespace tolvex::assistant_resources

TOLVEX_DECLARE_RECORD(tolvex::assistant_resources::SkillEntry);
