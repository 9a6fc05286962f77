#pragma once
// A workspace's own settings, its launch scripts, and the worktree setup answer.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "types/json_codec.h"

namespace tolvex::types {

struct LaunchScriptEntry {
  std::string id;      // required
  std::string script;  // required
  std::string icon;    // required
  std::optional<std::string> label;

  bool operator==(const LaunchScriptEntry&) const = default;
};

struct WorkspaceSettings {
  bool sidebar_collapsed = false;
  std::optional<std::uint32_t> visible_thread_root_count;
  std::optional<std::uint32_t> sort_order;
  std::optional<std::string> group_id;
  std::optional<std::string> project_alias;
  std::optional<std::string> git_root;
  std::optional<std::string> codex_home;
  std::optional<std::string> codex_args;
  std::optional<std::string> launch_script;
  std::optional<std::vector<LaunchScriptEntry>> launch_scripts;  // an empty list is not none
  std::optional<std::string> worktree_setup_script;
  std::optional<std::string> engine_type;  // free text

  bool operator==(const WorkspaceSettings&) const = default;
};

struct WorktreeSetupStatus {
  bool should_run = false;           // required
  std::optional<std::string> script;  // position required in the array form

  bool operator==(const WorktreeSetupStatus&) const = default;
};

}  // namespace tolvex::types

TOLVEX_DECLARE_RECORD(tolvex::types::LaunchScriptEntry);
TOLVEX_DECLARE_RECORD(tolvex::types::WorkspaceSettings);
TOLVEX_DECLARE_RECORD(tolvex::types::WorktreeSetupStatus);
