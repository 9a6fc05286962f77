// A workspace's folder: whether it is there, made again or moved, the git
// roots inside it, and the paths the shell asks the page to open.
import { create } from "zustand";
import { command, isAvailable, listenTo } from "../../native";

export const isWorkspacePathDir = command("is_workspace_path_dir");
export const conversationWorkspacePathMissing = command("conversation_workspace_path_missing");
export const ensureWorkspacePathDir = command("ensure_workspace_path_dir");
export const conversationRehomeWorkspace = command("conversation_rehome_workspace");
export const isWorkspacePathDirAvailable = () => isAvailable("is_workspace_path_dir");
export const conversationWorkspacePathMissingAvailable = () => isAvailable("conversation_workspace_path_missing");
export const conversationRehomeWorkspaceAvailable = () => isAvailable("conversation_rehome_workspace");
export const ensureWorkspacePathDirAvailable = () => isAvailable("ensure_workspace_path_dir");

// Whether the native side takes the path as a folder; true when it cannot tell.
export async function isFolder(path: string): Promise<boolean> {
  if (!isWorkspacePathDirAvailable()) return true;
  return (await isWorkspacePathDir({ path })) === true;
}

// Workspaces whose folder was last found missing, so every view of the
// workspace tells the same (Home's "Connected" never sits beside the notice).
export const useGoneFolders = create<{ gone: Record<string, boolean> }>(() => ({ gone: {} }));

export async function checkFolderGone(workspaceId: string, path: string): Promise<boolean> {
  let gone = false;
  try {
    if (isWorkspacePathDirAvailable()) gone = (await isWorkspacePathDir({ path })) !== true;
    else if (conversationWorkspacePathMissingAvailable()) gone = await conversationWorkspacePathMissing({ workspaceId });
  } catch {
    gone = false;
  }
  if ((useGoneFolders.getState().gone[workspaceId] ?? false) !== gone)
    useGoneFolders.setState((s) => ({ gone: { ...s.gone, [workspaceId]: gone } }));
  return gone;
}

export const claudeDoctor = command("claude_doctor");
export const claudeDoctorAvailable = () => isAvailable("claude_doctor");

export const listGitRoots = command("list_git_roots");
export const listGitRootsAvailable = () => isAvailable("list_git_roots");

export const getPendingOpenPaths = command("get_pending_open_paths");
export const getPendingOpenPathsAvailable = () => isAvailable("get_pending_open_paths");
export const onOpenPaths = listenTo("open-paths");

export const onMainWindowDragDrop = listenTo("main-window://drag-drop");
