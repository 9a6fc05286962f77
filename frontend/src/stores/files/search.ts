// Text across a workspace's files, as the search palette asks for it.
import { call, canCall, type TextSearchResponse } from "./commands";

export interface TextSearchOptions {
  caseSensitive: boolean;
  wholeWord: boolean;
  isRegex: boolean;
}

export const textSearchAvailable = (): boolean => canCall("search_workspace_text");

export function searchText(workspaceId: string, query: string, options: TextSearchOptions, include: string): Promise<TextSearchResponse> {
  return call("search_workspace_text", { workspaceId, query, ...options, includePattern: include.trim() || null, excludePattern: null });
}
