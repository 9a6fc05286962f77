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

// A page record built by reading an answer's members under their native
// names: true when each of them is a member of the native record (those the
// page names otherwise listed as Renamed), so a member renamed natively fails
// the type check where the page reads it.
//   type StatusReads = Holds<ReadsOf<WebServiceStatus, CommandMap["get_web_server_status"]["answer"]>>;
export type ReadsOf<Page, Native, Renamed extends keyof Page = never> =
  Exclude<keyof Page, keyof Native | Renamed> extends never ? true : { notNative: Exclude<keyof Page, keyof Native | Renamed> };
export type Holds<T extends true> = T;
