// Go to definition and find references through the workspace's language
// server, answered as places the tree can open.
import { invoke } from "../../native";

export interface CodeLocation {
  path: string; // relative to the workspace when inside it
  line: number; // 1-based
  column: number; // 1-based
}

// A location's path as the tree names it: relative to the workspace root.
export function workspaceRelative(root: string | undefined, path: string): string {
  const clean = path.replace(/^file:\/\//, "");
  const base = root?.replace(/\/+$/, "");
  if (base && clean.startsWith(base + "/")) return clean.slice(base.length + 1);
  return clean.replace(/^\.\//, "");
}

export async function findCode(
  workspaceId: string,
  root: string | undefined,
  kind: "definition" | "references",
  path: string,
  line: number,
  character: number,
): Promise<CodeLocation[]> {
  const params = { workspaceId, filePath: path, line, character };
  const answer = kind === "definition" ? await invoke("code_intel_definition", params) : await invoke("code_intel_references", { ...params, includeDeclaration: true });
  return answer.result.map((r) => ({ path: workspaceRelative(root, r.path || r.uri), line: r.range.start.line + 1, column: r.range.start.character + 1 }));
}
