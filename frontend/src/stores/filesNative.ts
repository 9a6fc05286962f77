// The file, search, terminal and run-console commands these views call, with
// the shapes of their answers. The generated command map does not list them
// yet; when it does, call() becomes invoke() and this table goes.
import { bridge, CommandError, errorText, NotAvailableError, transport } from "../native";

export interface DirectoryEntry { path: string; childState: "unknown" | "loaded" | "empty" | "partial"; specialKind?: "dependency" | "build_artifact" | null; hasMore?: boolean }
export interface WorkspaceFilesResponse {
  files: string[];
  directories: string[];
  gitignoredFiles?: string[];
  gitignoredDirectories?: string[];
  scanState?: "complete" | "partial";
  limitHit?: boolean;
  directoryEntries?: DirectoryEntry[];
}
export interface WorkspaceFileResponse { content: string; truncated: boolean }
export interface FileOperationResult { path: string; kind: "file" | "folder" }
export interface TextSearchMatch { line: number; column: number; endColumn: number; preview: string }
export interface TextSearchFile { path: string; matchCount: number; matches: TextSearchMatch[] }
export interface TextSearchResponse { files: TextSearchFile[]; fileCount: number; matchCount: number; limitHit: boolean }
export interface TerminalSessionInfo { id?: string; terminalId?: string; [key: string]: unknown }
export interface RuntimeProfile { id: string; defaultCommand: string; detectedStack: string }
export interface RuntimeSession {
  workspaceId: string;
  terminalId: string;
  status: "idle" | "starting" | "running" | "stopping" | "stopped" | "failed";
  commandPreview?: string | null;
  profileId?: string | null;
  exitCode?: number | null;
  error?: string | null;
  startedAtMs?: number | null;
}
export interface MonitorStatus { mode: string; fallbackReason?: string | null }

type W = { workspaceId: string };
type WP = W & { path: string };
interface FileCommands {
  list_workspace_files: { params: W & { forceRefresh?: boolean }; answer: WorkspaceFilesResponse; daemon: true };
  list_workspace_directory_children: { params: WP & { forceRefresh?: boolean }; answer: WorkspaceFilesResponse; daemon: true };
  read_workspace_file: { params: WP; answer: WorkspaceFileResponse; daemon: true };
  read_workspace_file_preview: { params: WP; answer: WorkspaceFileResponse; daemon: true };
  write_workspace_file: { params: WP & { content: string }; answer: null; daemon: false };
  create_workspace_directory: { params: WP; answer: null; daemon: false };
  rename_workspace_item: { params: WP & { newName: string }; answer: FileOperationResult; daemon: false };
  trash_workspace_item: { params: WP; answer: null; daemon: false };
  copy_workspace_item: { params: WP; answer: string; daemon: false };
  duplicate_workspace_item: { params: WP; answer: FileOperationResult; daemon: false };
  paste_workspace_item: { params: W & { sourcePath: string; targetDirectory: string }; answer: FileOperationResult; daemon: false };
  search_workspace_text: {
    params: W & { query: string; caseSensitive: boolean; wholeWord: boolean; isRegex: boolean; includePattern?: string | null; excludePattern?: string | null };
    answer: TextSearchResponse;
    daemon: false;
  };
  configure_detached_external_change_monitor: { params: W & { workspacePath: string; activeFilePath: string; watcherEnabled: boolean }; answer: MonitorStatus; daemon: false };
  clear_detached_external_change_monitor: { params: W; answer: null; daemon: false };
  list_external_spec_tree: { params: W & { specRoot: string }; answer: WorkspaceFilesResponse; daemon: true };
  read_external_spec_file: { params: WP & { specRoot: string }; answer: WorkspaceFileResponse & { exists?: boolean }; daemon: true };
  write_external_spec_file: { params: WP & { specRoot: string; content: string }; answer: null; daemon: true };
  resolve_file_preview_handle: { params: WP & { domain: "workspace" | "external-spec" | "external-absolute"; specRoot?: string | null }; answer: { absolutePath: string; byteLength: number; extension?: string | null }; daemon: false };
  read_local_image_data_url: { params: WP; answer: string; daemon: false };
  terminal_open: { params: W & { terminalId: string; cols: number; rows: number; kind?: string | null }; answer: TerminalSessionInfo; daemon: false };
  terminal_write: { params: W & { terminalId: string; data: string }; answer: null; daemon: false };
  terminal_resize: { params: W & { terminalId: string; cols: number; rows: number }; answer: null; daemon: false };
  terminal_close: { params: W & { terminalId: string }; answer: null; daemon: false };
  runtime_log_detect_profiles: { params: W; answer: RuntimeProfile[]; daemon: false };
  runtime_log_start: { params: W & { profileId?: string | null; commandOverride?: string | null }; answer: RuntimeSession; daemon: false };
  runtime_log_stop: { params: W; answer: RuntimeSession; daemon: false };
  runtime_log_get_session: { params: W; answer: RuntimeSession | null; daemon: false };
}
export type FileCommand = keyof FileCommands;

// Which of these the daemon serves (its method table), for the browser.
const DAEMON_SERVES: Record<FileCommand, boolean> = {
  list_workspace_files: true,
  list_workspace_directory_children: true,
  read_workspace_file: true,
  read_workspace_file_preview: true,
  write_workspace_file: false,
  create_workspace_directory: false,
  rename_workspace_item: false,
  trash_workspace_item: false,
  copy_workspace_item: false,
  duplicate_workspace_item: false,
  paste_workspace_item: false,
  search_workspace_text: false,
  configure_detached_external_change_monitor: false,
  clear_detached_external_change_monitor: false,
  list_external_spec_tree: true,
  read_external_spec_file: true,
  write_external_spec_file: true,
  resolve_file_preview_handle: false,
  read_local_image_data_url: false,
  terminal_open: false,
  terminal_write: false,
  terminal_resize: false,
  terminal_close: false,
  runtime_log_detect_profiles: false,
  runtime_log_start: false,
  runtime_log_stop: false,
  runtime_log_get_session: false,
};

export function canCall(name: FileCommand): boolean {
  const kind = transport();
  if (kind === "none") return false;
  if (kind === "web") return DAEMON_SERVES[name];
  return true;
}

export async function call<K extends FileCommand>(name: K, params: FileCommands[K]["params"]): Promise<FileCommands[K]["answer"]> {
  if (!canCall(name)) throw new NotAvailableError(name);
  const ipc = bridge();
  if (!ipc) throw new NotAvailableError(name);
  try {
    return (await ipc.invoke(name, params)) as FileCommands[K]["answer"];
  } catch (error) {
    throw new CommandError(name, errorText(error));
  }
}

export interface ExternalFileChange { workspaceId: string; normalizedPath: string; eventKind?: string }
export interface RuntimeLogLine { workspaceId: string; terminalId?: string; line?: string; text?: string; data?: string; [key: string]: unknown }
interface FileEvents {
  "detached-external-file-change-batch": ExternalFileChange | ExternalFileChange[];
  "runtime-log:line-appended": RuntimeLogLine;
  "runtime-log:status-changed": RuntimeSession;
  "runtime-log:session-exited": RuntimeSession;
}

// Listens to one of these views' events; answers the way to stop.
export function listen<E extends keyof FileEvents>(event: E, handler: (payload: FileEvents[E]) => void): () => void {
  const ipc = bridge();
  if (!ipc) return () => undefined;
  return ipc.listen(event, (payload) => {
    try {
      handler(payload as FileEvents[E]);
    } catch (error) {
      console.error(error);
    }
  });
}
