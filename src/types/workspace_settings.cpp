/*
 * Sets the JSON keys, presence rules and field order of a workspace's settings, its launch scripts
 * and the worktree setup answer. Each schema is a function-local static, built on the first call
 * and shared by later ones.
 */
#include "types/workspace_settings.h"

using namespace tolvex::types;

// A script needs its id, text and icon; only the label may be left out.
const RecordSchema& RecordTraits<LaunchScriptEntry>::schema() {
  using R = LaunchScriptEntry;
  static const RecordSchema schema = make_record_schema<R>(
      "LaunchScriptEntry", {
                               field<&R::id>("id", Presence::Required),
                               field<&R::script>("script", Presence::Required),
                               field<&R::icon>("icon", Presence::Required),
                               field<&R::label>("label"),
                           });
  return schema;
}

// No field is marked Required. "launchScript" and "launchScripts" are separate keys for separate
// members, one text and one list, and neither is derived from the other here.
const RecordSchema& RecordTraits<WorkspaceSettings>::schema() {
  using R = WorkspaceSettings;
  static const RecordSchema schema = make_record_schema<R>(
      "WorkspaceSettings", {
                               field<&R::sidebar_collapsed>("sidebarCollapsed"),
                               field<&R::visible_thread_root_count>("visibleThreadRootCount"),
                               field<&R::sort_order>("sortOrder"),
                               field<&R::group_id>("groupId"),
                               field<&R::project_alias>("projectAlias"),
                               field<&R::git_root>("gitRoot"),
                               field<&R::codex_home>("codexHome"),
                               field<&R::codex_args>("codexArgs"),
                               field<&R::launch_script>("launchScript"),
                               field<&R::launch_scripts>("launchScripts"),
                               field<&R::worktree_setup_script>("worktreeSetupScript"),
                               field<&R::engine_type>("engineType"),
                           });
  return schema;
}

// A null script is a legal answer, so shouldRun has to be read on its own and not inferred from
// the script.
const RecordSchema& RecordTraits<WorktreeSetupStatus>::schema() {
  using R = WorktreeSetupStatus;
  static const RecordSchema schema = make_record_schema<R>(
      "WorktreeSetupStatus", {
                                 field<&R::should_run>("shouldRun", Presence::Required),
                                 field<&R::script>("script", Presence::Nullable),
                             });
  return schema;
}
