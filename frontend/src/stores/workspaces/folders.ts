// A workspace's folder: whether it is there, made again or moved, the git
// roots inside it, and the paths the shell asks the page to open.
import { command, isAvailable, listenTo } from "../../native";

export const isWorkspacePathDir = command("is_workspace_path_dir");
export const conversationWorkspacePathMissing = command("conversation_workspace_path_missing");
export const ensureWorkspacePathDir = command("ensure_workspace_path_dir");
export const conversationRehomeWorkspace = command("conversation_rehome_workspace");
export const isWorkspacePathDirAvailable = () => isAvailable("is_workspace_path_dir");
export const conversationWorkspacePathMissingAvailable = () => isAvailable("conversation_workspace_path_missing");
export const conversationRehomeWorkspaceAvailable = () => isAvailable("conversation_rehome_workspace");
export const ensureWorkspacePathDirAvailable = () => isAvailable("ensure_workspace_path_dir");

export const claudeDoctor = command("claude_doctor");
export const claudeDoctorAvailable = () => isAvailable("claude_doctor");

export const listGitRoots = command("list_git_roots");
export const listGitRootsAvailable = () => isAvailable("list_git_roots");

export const getPendingOpenPaths = command("get_pending_open_paths");
export const getPendingOpenPathsAvailable = () => isAvailable("get_pending_open_paths");
export const onOpenPaths = listenTo("open-paths");

export const onMainWindowDragDrop = listenTo("main-window://drag-drop");
