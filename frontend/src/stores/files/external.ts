// The agents' folders outside the workspace that its tree shows below the
// workspace's own files: the skill folders of the project and of the user's
// home (Claude, Codex, Gemini, the shared agents folder), the skill folder
// the program keeps for the workspace, the user's own skill folders, and the
// project-map folder, which is read only. Each is listed, read and written by
// absolute path through the external commands, which refuse anything outside
// the folders the workspace allows; a folder that is not there is not shown.
import { create } from "zustand";
import { errorText, invoke, isAvailable } from "../../native";
import type { AppSettings, WorkspaceInfo } from "../../native/records";

export type RootKind =
  | "project_claude"
  | "project_codex"
  | "project_gemini"
  | "project_agents"
  | "workspace_managed"
  | "global_claude"
  | "global_codex"
  | "global_agents"
  | "global_gemini"
  | "custom"
  | "project_map";

export interface ExternalRoot {
  path: string;
  kind: RootKind;
  writable: boolean;
}

interface Listing {
  dirs: string[];
  files: string[];
}

interface ExternalState {
  roots: ExternalRoot[];
  listings: Record<string, Listing>;
  expanded: string[];
  errors: Record<string, string>;
  loaded: boolean;
}

const EMPTY: ExternalState = { roots: [], listings: {}, expanded: [], errors: {}, loaded: false };

export const useExternal = create<{ byWorkspace: Record<string, ExternalState> }>(() => ({ byWorkspace: {} }));

export function externalOf(workspaceId: string): ExternalState {
  return useExternal.getState().byWorkspace[workspaceId] ?? EMPTY;
}

function put(workspaceId: string, change: (s: ExternalState) => Partial<ExternalState>): void {
  useExternal.setState((all) => {
    const current = all.byWorkspace[workspaceId] ?? EMPTY;
    return { byWorkspace: { ...all.byWorkspace, [workspaceId]: { ...current, ...change(current) } } };
  });
}

// A path outside the workspace: the tree's own paths are relative.
export const isExternalPath = (path: string): boolean => path.startsWith("/");

const trimSlash = (p: string) => (p.length > 1 ? p.replace(/\/+$/, "") : p);

// The folder a listed skill lives in: a skill is a folder holding SKILL.md,
// or a loose .md file.
export function skillRootOf(path: string): string {
  const parts = path.split("/");
  parts.pop();
  if (/^skill\.md$/i.test(path.slice(path.lastIndexOf("/") + 1))) parts.pop();
  return parts.join("/");
}

interface SkillEntry {
  path?: unknown;
  source?: unknown;
}

const SKILL_SOURCES: RootKind[] = ["workspace_managed", "global_claude", "global_codex", "global_agents", "global_gemini", "custom"];

// The candidate folders, in the order the tree shows them. The skills the
// program found tell where the folders of the home and of the program are.
export function candidateRoots(ws: Pick<WorkspaceInfo, "path">, settings: Partial<AppSettings> | null, skills: unknown): ExternalRoot[] {
  const base = trimSlash(ws.path);
  const out: ExternalRoot[] = [];
  const seen = new Set<string>();
  const add = (path: string, kind: RootKind, writable = true) => {
    const clean = trimSlash(path.trim());
    if (!clean.startsWith("/") || seen.has(clean)) return;
    seen.add(clean);
    out.push({ path: clean, kind, writable });
  };
  add(`${base}/.claude/skills`, "project_claude");
  add(`${base}/.codex/skills`, "project_codex");
  add(`${base}/.gemini/skills`, "project_gemini");
  add(`${base}/.agents/skills`, "project_agents");
  const list = Array.isArray(skills) ? (skills as SkillEntry[]) : Array.isArray((skills as { skills?: unknown })?.skills) ? ((skills as { skills: SkillEntry[] }).skills) : [];
  for (const kind of SKILL_SOURCES)
    for (const entry of list) if (entry?.source === kind && typeof entry.path === "string") add(skillRootOf(entry.path), kind);
  for (const dir of settings?.customSkillDirectories ?? []) add(dir, "custom");
  add(`${base}/.tolvex/project-map`, "project_map", false);
  return out;
}

function readListing(answer: { files: string[]; directories: string[] }, dir: string): Listing {
  // Only the folder's own children (the answer holds absolute paths).
  const own = (p: string) => p.startsWith(dir + "/") && !p.slice(dir.length + 1).includes("/");
  return { dirs: answer.directories.filter(own).sort(), files: answer.files.filter(own).sort() };
}

async function list(workspaceId: string, dir: string): Promise<Listing> {
  return readListing(await invoke("list_external_absolute_directory_children", { workspaceId, path: dir }), dir);
}

export function externalAvailable(): boolean {
  return isAvailable("list_external_absolute_directory_children") && isAvailable("read_external_absolute_file");
}

// Finds which candidate folders are there, and lists each once.
export async function loadExternalRoots(ws: WorkspaceInfo, settings: Partial<AppSettings> | null): Promise<void> {
  if (!externalAvailable()) return;
  const custom = settings?.customSkillDirectories ?? [];
  const skills = isAvailable("skills_list") ? await invoke("skills_list", { workspaceId: ws.id, customSkillRoots: custom }).catch(() => []) : [];
  const candidates = candidateRoots(ws, settings, skills);
  const found = await Promise.all(candidates.map((root) => list(ws.id, root.path).then((l) => [root, l] as const, () => null)));
  const roots: ExternalRoot[] = [];
  const listings: Record<string, Listing> = {};
  for (const hit of found) {
    if (!hit) continue;
    roots.push(hit[0]);
    listings[hit[0].path] = hit[1];
  }
  put(ws.id, () => ({ roots, listings, loaded: true, errors: {} }));
}

export async function toggleExternal(workspaceId: string, dir: string): Promise<void> {
  const s = externalOf(workspaceId);
  if (s.expanded.includes(dir)) return put(workspaceId, (c) => ({ expanded: c.expanded.filter((d) => d !== dir) }));
  put(workspaceId, (c) => ({ expanded: [...c.expanded, dir] }));
  try {
    const listing = await list(workspaceId, dir);
    put(workspaceId, (c) => ({ listings: { ...c.listings, [dir]: listing }, errors: { ...c.errors, [dir]: "" } }));
  } catch (error) {
    put(workspaceId, (c) => ({ errors: { ...c.errors, [dir]: errorText(error) } }));
  }
}

// The root an external path lies in, if any.
export function rootOfExternal(workspaceId: string, path: string): ExternalRoot | undefined {
  return externalOf(workspaceId).roots.find((r) => path === r.path || path.startsWith(r.path + "/"));
}

// Whether the editor may save it: inside a root the workspace lets the agents write.
export function externalWritable(workspaceId: string, path: string): boolean {
  return isAvailable("write_external_absolute_file") && rootOfExternal(workspaceId, path)?.writable === true;
}
