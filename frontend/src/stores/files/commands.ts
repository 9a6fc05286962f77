// The commands and records of the file, search, terminal and run-console
// views, named once from the generated command map.
import { invoke, isAvailable, readFilePreview, subscribe, type Answer, type CommandName, type Params } from "../../native";

// A previewed file's bytes, read through the checked preview handle.
export { readFilePreview };

export type WorkspaceFilesResponse = Answer<"list_workspace_files">;
export type DirectoryEntry = WorkspaceFilesResponse["directory_entries"][number];
export type TextSearchResponse = Answer<"search_workspace_text">;
export type RuntimeSession = Answer<"runtime_log_start">;
export type RuntimeProfile = Answer<"runtime_log_detect_profiles">[number];
export type FileCommand = CommandName;

// Whether this page can call it: every command in the window, the daemon's in a browser.
export const canCall = (name: CommandName): boolean => isAvailable(name);

export function call<K extends CommandName>(name: K, params: Params<K>): Promise<Answer<K>> {
  return (invoke as unknown as (name: K, params: Params<K>) => Promise<Answer<K>>)(name, params);
}

export const listen = subscribe;
