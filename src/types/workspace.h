#pragma once
// Workspace records: the persisted entry (workspaces.json), the command view,
// worktree facts and the workspace kind.

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "types/json_codec.h"
#include "types/workspace_settings.h"

namespace tolvex::types {

// The event every page hears after the workspace list or a workspace's
// settings changed, so that a page holding an older copy reads the list
// again (its payload is null).
inline constexpr std::string_view kWorkspacesChangedEvent = "workspaces-changed";

enum class WorkspaceKind { Main, Worktree };
template <>
struct EnumTraits<WorkspaceKind> {
  static constexpr std::array<std::string_view, 2> names{"main", "worktree"};
};

struct WorktreeInfo {
  std::string branch;  // required
  std::optional<std::string> base_ref;
  std::optional<std::string> base_commit;
  std::optional<std::string> tracking;
  std::optional<std::string> publish_error;
  std::optional<std::string> publish_retry_command;

  bool operator==(const WorktreeInfo&) const = default;
};

struct WorkspaceEntry {
  std::string id;    // required
  std::string name;  // required
  std::string path;  // required
  std::optional<std::string> codex_bin;  // key "codex_bin"; position required in the array form
  WorkspaceKind kind = WorkspaceKind::Main;
  std::optional<std::string> parent_id;
  std::optional<WorktreeInfo> worktree;
  WorkspaceSettings settings;

  bool operator==(const WorkspaceEntry&) const = default;
};

struct WorkspaceInfo {
  std::string id;    // required
  std::string name;  // required
  std::string path;  // required
  bool connected = false;  // required
  std::optional<std::string> codex_bin;
  WorkspaceKind kind = WorkspaceKind::Main;
  std::optional<std::string> parent_id;
  std::optional<WorktreeInfo> worktree;
  WorkspaceSettings settings;

  // The command view of an entry.
  static WorkspaceInfo from_entry(const WorkspaceEntry& entry, bool connected);
  // The entry inside the view (connected dropped).
  WorkspaceEntry to_entry() const;

  bool operator==(const WorkspaceInfo&) const = default;
};

}  // namespace tolvex::types

TOLVEX_DECLARE_RECORD(tolvex::types::WorktreeInfo);
TOLVEX_DECLARE_RECORD(tolvex::types::WorkspaceEntry);
TOLVEX_DECLARE_RECORD(tolvex::types::WorkspaceInfo);
