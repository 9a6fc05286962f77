#pragma once
// The assistant-resource commands: agents and their export, custom prompts,
// slash commands, skills and code intelligence. `skills_list` is also a
// daemon method.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "assistant_resources/prompt_commands.h"
#include "assistant_resources/skills.h"
#include "command_registry/binder.h"
#include "core/result.h"

namespace tolvex::assistant_resources {

struct AssistantResourcesDeps {
  std::shared_ptr<const WorkspaceRegistry> workspaces;
  // The workspaces file; its folder holds the per-workspace folders.
  std::filesystem::path storage_path;
  // The Claude engine's own home setting, when it has one.
  std::function<std::optional<std::string>()> claude_home_setting;
  command_registry::RemoteLink remote;
  // "skills/list" of the workspace's running Codex app-server: its result, or
  // its error ("workspace not connected" without a session). Unset: no fallback.
  std::function<Result<nlohmann::json>(const std::string& workspace_id, const std::vector<std::string>& custom_roots)>
      codex_skills_list;
  // The start of the warning when the local scan fails.
  std::string scan_failure_warning = "Local skills scan failed for workspace ";
  // The scan itself; a test makes it fail to reach the fallback.
  std::function<Result<std::vector<SkillEntry>>(const SkillSources&)> scan_skills;
};

// `skills_list` in full: remote forwarding, the local scan, the fallback.
Result<nlohmann::json> skills_list(const AssistantResourcesDeps& deps, const std::string& workspace_id,
                                   const std::optional<std::vector<std::string>>& custom_roots);

Status register_assistant_resources(command_registry::Binder& binder, AssistantResourcesDeps deps);

}  // namespace tolvex::assistant_resources
