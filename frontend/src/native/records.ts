// The records the page reads most, named by where they come from, so a
// renamed native record changes nothing here.
import type { CommandMap } from "./commands.generated";

export type WorkspaceInfo = CommandMap["list_workspaces"]["answer"][number];
export type WorkspaceSettings = WorkspaceInfo["settings"];
export type AppSettings = CommandMap["get_app_settings"]["answer"];
export type WorkspaceGroup = AppSettings["workspaceGroups"][number];
export type OpenAppTarget = AppSettings["openAppTargets"][number];
export type WorktreeSetupStatus = CommandMap["worktree_setup_status"]["answer"];
export type SessionCatalogPage = CommandMap["list_workspace_sessions"]["answer"];
export type SessionCatalogEntry = SessionCatalogPage["data"][number];
