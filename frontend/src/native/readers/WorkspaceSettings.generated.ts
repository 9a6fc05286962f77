// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { WorkspaceSettings } from "../commands.generated";
import { fieldsOf, readBooleanOr, readListOr, readNumberOr, readStringOr } from "./fields.generated";
import { readLaunchScriptEntry } from "./LaunchScriptEntry.generated";

export function readWorkspaceSettings(value: unknown): WorkspaceSettings {
  const o = fieldsOf(value);
  return {
    sidebarCollapsed: readBooleanOr(o.sidebarCollapsed, false),
    visibleThreadRootCount: readNumberOr(o.visibleThreadRootCount, null),
    sortOrder: readNumberOr(o.sortOrder, null),
    groupId: readStringOr(o.groupId, null),
    projectAlias: readStringOr(o.projectAlias, null),
    gitRoot: readStringOr(o.gitRoot, null),
    codexHome: readStringOr(o.codexHome, null),
    codexArgs: readStringOr(o.codexArgs, null),
    launchScript: readStringOr(o.launchScript, null),
    launchScripts: readListOr(o.launchScripts, (x) => readLaunchScriptEntry(x), null),
    worktreeSetupScript: readStringOr(o.worktreeSetupScript, null),
    engineType: readStringOr(o.engineType, null),
  };
}
