// What the conversation view offers, by what this page's side serves.
import { isAvailable } from "../../native";

export const listWorkspaceSessionFoldersAvailable = () => isAvailable("list_workspace_session_folders");
export const listSharedSessionsAvailable = () => isAvailable("list_shared_sessions");
export const listProjectRelatedSessionsAvailable = () => isAvailable("list_project_related_sessions");
export const listGlobalCodexSessionsAvailable = () => isAvailable("list_global_codex_sessions");
export const startSharedSessionAvailable = () => isAvailable("start_shared_session");

export const startReviewAvailable = () => isAvailable("start_review");

export const exportRewindFilesAvailable = () => isAvailable("export_rewind_files");

export const claudeContextMeterAvailable = () => isAvailable("claude_session_last_usage");
