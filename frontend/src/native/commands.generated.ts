// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
// (A first hand-written subset; the build step replaces it.)
export type WorkspaceKind = "main" | "worktree";
export interface WorktreeInfo { branch: string; baseRef?: string | null; baseCommit?: string | null; tracking?: string | null; publishError?: string | null; publishRetryCommand?: string | null }
export interface WorkspaceSettings { sidebarCollapsed?: boolean; visibleThreadRootCount?: number | null; sortOrder?: number | null; groupId?: string | null; projectAlias?: string | null; gitRoot?: string | null; codexHome?: string | null; codexArgs?: string | null; launchScript?: string | null; worktreeSetupScript?: string | null; engineType?: string | null; [key: string]: unknown }
export interface WorkspaceInfo { id: string; name: string; path: string; connected: boolean; codex_bin?: string | null; kind?: WorkspaceKind; parentId?: string | null; worktree?: WorktreeInfo | null; settings: WorkspaceSettings }
export interface WorkspaceGroup { id: string; name: string; sortOrder?: number | null; copiesFolder?: string | null }
export interface OpenAppTarget { id: string; label: string; kind: string; appName?: string | null; command?: string | null; args: string[] }
export interface AppSettings { theme: string; uiScale: number; workspaceGroups: WorkspaceGroup[]; openAppTargets: OpenAppTarget[]; selectedOpenAppId: string; defaultEngine?: string | null; [key: string]: unknown }
export interface WorktreeSetupStatus { shouldRun: boolean; script?: string | null }
export interface WorkspaceSessionCatalogEntry { sessionId: string; workspaceId: string; engine: string; title: string; updatedAt: number; archivedAt?: number | null; [key: string]: unknown }
export interface WorkspaceSessionCatalogPage { data: WorkspaceSessionCatalogEntry[]; nextCursor?: string | null; [key: string]: unknown }
export interface MenuLabelUpdate { id: string; text: string }
export interface ClientErrorLogEntry { schemaVersion: number; timestamp: string; source: string; label: string; payload?: unknown }
export interface CommandMap {
  "add_clone": { params: { sourceWorkspaceId: string; copyName: string; copiesFolder: string }; answer: WorkspaceInfo };
  "add_workspace": { params: { path: string; codexBin?: string | null }; answer: WorkspaceInfo };
  "add_worktree": { params: { parentId: string; branch: string; baseRef?: string | null; publishToOrigin?: boolean | null }; answer: WorkspaceInfo };
  "append_client_error_log": { params: { entry: ClientErrorLogEntry }; answer: unknown };
  "bootstrap_mark_renderer_ready": { params: Record<string, never>; answer: null };
  "client_panel_lock_password_read": { params: Record<string, never>; answer: unknown };
  "client_panel_lock_password_write": { params: { password: string }; answer: null };
  "client_store_patch": { params: { store: string; patch: unknown }; answer: null };
  "client_store_read": { params: { store: string }; answer: unknown };
  "client_store_write": { params: { store: string; data: unknown }; answer: null };
  "connect_workspace": { params: { id: string; recoverySource?: string | null }; answer: null };
  "ensure_workspace_path_dir": { params: { path: string }; answer: null };
  "get_app_settings": { params: Record<string, never>; answer: AppSettings };
  "get_git_status": { params: { workspaceId: string }; answer: unknown };
  "get_open_app_icon": { params: { appName: string }; answer: unknown };
  "is_workspace_path_dir": { params: { path: string }; answer: unknown };
  "list_external_absolute_directory_children": { params: { path: string }; answer: unknown };
  "list_workspace_sessions": { params: { workspaceId: string; query?: unknown; cursor?: string | null; limit?: number | null }; answer: WorkspaceSessionCatalogPage };
  "list_workspaces": { params: Record<string, never>; answer: WorkspaceInfo[] };
  "menu_set_accelerators": { params: { updates: { id: string; accelerator?: string | null }[] }; answer: null };
  "menu_update_labels": { params: { updates: MenuLabelUpdate[] }; answer: null };
  "open_workspace_in": { params: { path: string; app?: string | null; command?: string | null; args?: string[] }; answer: unknown };
  "record_renderer_heartbeat": { params: { input: unknown }; answer: unknown };
  "remove_workspace": { params: { id: string }; answer: null };
  "remove_worktree": { params: { id: string }; answer: null };
  "rename_worktree": { params: { id: string; branch: string }; answer: WorkspaceInfo };
  "update_app_settings": { params: { settings: AppSettings }; answer: AppSettings };
  "update_workspace_settings": { params: { id: string; settings: WorkspaceSettings }; answer: WorkspaceInfo };
  "worktree_setup_mark_ran": { params: { workspaceId: string }; answer: null };
  "worktree_setup_status": { params: { workspaceId: string }; answer: WorktreeSetupStatus };
}
export type CommandName = keyof CommandMap;
export const COMMAND_INFO: { readonly [K in CommandName]: { readonly daemon: boolean; readonly sync: boolean } } = {
  "add_clone": { daemon: false, sync: false },
  "add_workspace": { daemon: true, sync: false },
  "add_worktree": { daemon: true, sync: false },
  "append_client_error_log": { daemon: false, sync: true },
  "bootstrap_mark_renderer_ready": { daemon: false, sync: true },
  "client_panel_lock_password_read": { daemon: false, sync: true },
  "client_panel_lock_password_write": { daemon: false, sync: true },
  "client_store_patch": { daemon: false, sync: true },
  "client_store_read": { daemon: false, sync: true },
  "client_store_write": { daemon: false, sync: true },
  "connect_workspace": { daemon: true, sync: false },
  "ensure_workspace_path_dir": { daemon: true, sync: false },
  "get_app_settings": { daemon: true, sync: false },
  "get_git_status": { daemon: true, sync: false },
  "get_open_app_icon": { daemon: false, sync: false },
  "is_workspace_path_dir": { daemon: true, sync: false },
  "list_external_absolute_directory_children": { daemon: false, sync: false },
  "list_workspace_sessions": { daemon: true, sync: false },
  "list_workspaces": { daemon: true, sync: false },
  "menu_set_accelerators": { daemon: false, sync: true },
  "menu_update_labels": { daemon: false, sync: true },
  "open_workspace_in": { daemon: false, sync: false },
  "record_renderer_heartbeat": { daemon: false, sync: false },
  "remove_workspace": { daemon: true, sync: false },
  "remove_worktree": { daemon: true, sync: false },
  "rename_worktree": { daemon: true, sync: false },
  "update_app_settings": { daemon: true, sync: false },
  "update_workspace_settings": { daemon: true, sync: false },
  "worktree_setup_mark_ran": { daemon: true, sync: false },
  "worktree_setup_status": { daemon: true, sync: false },
};
export interface AppServerEvent { workspace_id: string; message: unknown }
export interface TerminalOutput { workspaceId: string; terminalId: string; data: string; seq?: number; sessionId?: string }
export interface TerminalExit { workspaceId: string; terminalId: string; sessionId?: string; reason: string; exitCode?: number }
export interface EventMap {
  "app-server-event": AppServerEvent;
  "app-server-event-batch": AppServerEvent[];
  "terminal-output": TerminalOutput;
  "terminal-exit": TerminalExit;
  "main-window://drag-drop": unknown;
  "open-paths": unknown;
  "menu-new-agent": null;
  "menu-new-worktree-agent": null;
  "menu-new-clone-agent": null;
  "menu-new-window": null;
  "menu-add-workspace": null;
  "menu-open-settings": null;
  "menu-toggle-projects-sidebar": null;
  "menu-toggle-git-sidebar": null;
  "menu-toggle-global-search": null;
  "menu-toggle-debug-panel": null;
  "menu-toggle-terminal": null;
  "menu-next-agent": null;
  "menu-prev-agent": null;
  "menu-next-workspace": null;
  "menu-prev-workspace": null;
  "menu-composer-cycle-model": null;
  "menu-composer-cycle-access": null;
  "menu-composer-cycle-reasoning": null;
  "menu-composer-cycle-collaboration": null;
}
export type EventName = keyof EventMap;
export const EVENT_NAMES: readonly EventName[] = [];
export const PLUGIN_COMMANDS: readonly string[] = [];
