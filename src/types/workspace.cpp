/*
 * Converts between the stored workspace entry and the view given to commands, and sets the JSON
 * keys of both and of the worktree facts. The view is the entry plus the connected flag, so a
 * member added to one belongs in the other, in both conversions and in both schemas.
 */
#include "types/workspace.h"

namespace tolvex::types {

// The initializers are positional and must follow the member order of WorkspaceInfo, with
// connected fourth. Id, name and path are all strings, so swapping them would still compile.
WorkspaceInfo WorkspaceInfo::from_entry(const WorkspaceEntry& entry, bool connected) {
  return WorkspaceInfo{entry.id,       entry.name,      entry.path,     connected, entry.codex_bin,
                       entry.kind,     entry.parent_id, entry.worktree, entry.settings};
}

// Undoes from_entry: converting an entry to a view and back gives an equal entry, whichever
// connected value was used.
WorkspaceEntry WorkspaceInfo::to_entry() const {
  return WorkspaceEntry{id, name, path, codex_bin, kind, parent_id, worktree, settings};
}

}  // namespace tolvex::types

using namespace tolvex::types;

const RecordSchema& RecordTraits<WorktreeInfo>::schema() {
  using R = WorktreeInfo;
  static const RecordSchema schema = make_record_schema<R>(
      "WorktreeInfo", {
                          field<&R::branch>("branch", Presence::Required),
                          field<&R::base_ref>("baseRef"),
                          field<&R::base_commit>("baseCommit"),
                          field<&R::tracking>("tracking"),
                          field<&R::publish_error>("publishError"),
                          field<&R::publish_retry_command>("publishRetryCommand"),
                      });
  return schema;
}

// The key "codex_bin" stays in snake case among camel-case neighbours; renaming it would lose the
// value in files already saved. Field order counts too, because the array form goes by position.
const RecordSchema& RecordTraits<WorkspaceEntry>::schema() {
  using R = WorkspaceEntry;
  static const RecordSchema schema = make_record_schema<R>(
      "WorkspaceEntry", {
                            field<&R::id>("id", Presence::Required),
                            field<&R::name>("name", Presence::Required),
                            field<&R::path>("path", Presence::Required),
                            field<&R::codex_bin>("codex_bin", Presence::Nullable),
                            field<&R::kind>("kind"),
                            field<&R::parent_id>("parentId"),
                            field<&R::worktree>("worktree"),
                            field<&R::settings>("settings"),
                        });
  return schema;
}

// Connected sits fourth here as well, so in array form every later field is one place further on
// than in WorkspaceEntry.
const RecordSchema& RecordTraits<WorkspaceInfo>::schema() {
  using R = WorkspaceInfo;
  static const RecordSchema schema = make_record_schema<R>(
      "WorkspaceInfo", {
                           field<&R::id>("id", Presence::Required),
                           field<&R::name>("name", Presence::Required),
                           field<&R::path>("path", Presence::Required),
                           field<&R::connected>("connected", Presence::Required),
                           field<&R::codex_bin>("codex_bin", Presence::Nullable),
                           field<&R::kind>("kind"),
                           field<&R::parent_id>("parentId"),
                           field<&R::worktree>("worktree"),
                           field<&R::settings>("settings"),
                       });
  return schema;
}
