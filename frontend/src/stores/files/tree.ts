// The workspace's file tree as the page holds it: the first listing merged
// with each folder's children as they are opened, flattened into the rows the
// virtual list paints. Pure; the store and the view hold the state.
import type { WorkspaceFilesResponse } from "./commands";

// A listing as the commands answer it; only the two lists are required.
export type Listing = Pick<WorkspaceFilesResponse, "files" | "directories"> & Partial<Omit<WorkspaceFilesResponse, "files" | "directories">>;

export type ChildState = "unknown" | "loaded" | "empty" | "partial";

export interface TreeNode {
  path: string;
  name: string;
  isDir: boolean;
  ignored: boolean;
  childState: ChildState;
  special: "dependency" | "build_artifact" | null;
  hasMore: boolean;
}

export interface TreeModel {
  nodes: ReadonlyMap<string, TreeNode>;
  // Folder path ("" is the root) to its children's paths, folders first, then by name.
  children: ReadonlyMap<string, readonly string[]>;
  // The listing stopped at its limit somewhere: the tree is not the whole folder.
  truncated: boolean;
}

export interface TreeRow {
  path: string;
  name: string;
  depth: number;
  isDir: boolean;
  expanded: boolean;
  ignored: boolean;
  hasMore: boolean;
  special: TreeNode["special"];
  childState: ChildState;
}

export function emptyTree(): TreeModel {
  return { nodes: new Map(), children: new Map(), truncated: false };
}

export function parentOf(path: string): string {
  const slash = path.lastIndexOf("/");
  return slash < 0 ? "" : path.slice(0, slash);
}

// Files the page shows from their bytes (a picture, a PDF), never as text.
const IMAGE = /\.(png|jpe?g|gif|webp|bmp|ico|svg|avif)$/i;
export const isImagePath = (path: string): boolean => IMAGE.test(path);
export const isShownFromBytes = (path: string): boolean => IMAGE.test(path) || /\.pdf$/i.test(path);

export function baseName(path: string): string {
  return path.slice(path.lastIndexOf("/") + 1);
}

// Made with the first tree sorted: making one takes milliseconds, which the
// workbench's start would otherwise spend on it.
let collator: Intl.Collator | null = null;

function compareNodes(a: TreeNode, b: TreeNode): number {
  if (a.isDir !== b.isDir) return a.isDir ? -1 : 1;
  collator ??= new Intl.Collator(undefined, { numeric: true, sensitivity: "base" });
  return collator.compare(a.name, b.name) || (a.name < b.name ? -1 : a.name > b.name ? 1 : 0);
}

// Merges a listing into the tree. `requested` is the folder a children
// listing was for (null for the first listing, which replaces the tree); the
// folder's old children are dropped, so what was removed on disk goes.
export function mergeListing(model: TreeModel, response: Listing, requested: string | null): TreeModel {
  return mergeListings(model, [{ listing: response, requested }]);
}

// Merges listings in turn into one new tree. The tree given is left as it
// was; only the child lists a listing touches are copied, so a folder opened
// in a tree of 50,000 rows (or 2,000 folders listed again at once) does not
// copy every other folder's list.
export function mergeListings(model: TreeModel, listings: readonly { listing: Listing; requested: string | null }[]): TreeModel {
  const nodes = new Map(model.nodes);
  const children = new Map<string, readonly string[]>(model.children);
  const owned = new Set<string>(); // lists copied for this merge, free to change
  const own = (parent: string): string[] => {
    const list = children.get(parent);
    if (list && owned.has(parent)) return list as string[];
    const copy = list ? [...list] : [];
    children.set(parent, copy);
    owned.add(parent);
    return copy;
  };
  let truncated = model.truncated;
  const touched = new Set<string>();
  for (const { listing, requested } of listings) {
    if (requested === null) {
      nodes.clear();
      children.clear();
      owned.clear();
      touched.clear();
      truncated = listing.limit_hit === true || listing.scan_state === "partial";
    } else dropSubtree(nodes, children, owned, requested);
    applyListing(nodes, own, touched, listing, requested);
    if (requested) {
      const self = (listing.directory_entries ?? []).find((e) => e.path === requested);
      const node = nodes.get(requested);
      if (node) nodes.set(requested, { ...node, childState: self?.child_state ?? "loaded", hasMore: self?.has_more ?? false });
      if (!children.has(requested)) own(requested);
    }
  }
  for (const parent of touched) {
    const list = children.get(parent);
    if (list) own(parent).sort((a, b) => compareNodes(nodes.get(a)!, nodes.get(b)!));
  }
  return { nodes, children, truncated };
}

function applyListing(nodes: Map<string, TreeNode>, own: (parent: string) => string[], touched: Set<string>, response: Listing, requested: string | null): void {
  const ignoredFiles = new Set(response.gitignored_files ?? []);
  const ignoredDirs = new Set(response.gitignored_directories ?? []);
  const entries = new Map((response.directory_entries ?? []).map((e) => [e.path, e]));
  const members = new Map<string, Set<string>>();
  const insideIgnored = (path: string) => {
    for (let dir = parentOf(path); dir; dir = parentOf(dir)) if (ignoredDirs.has(dir)) return true;
    return false;
  };

  const add = (path: string, isDir: boolean) => {
    if (!path || path === requested) return;
    const entry = isDir ? entries.get(path) : undefined;
    const ignored = isDir ? ignoredDirs.has(path) : ignoredFiles.has(path);
    const existing = nodes.get(path);
    nodes.set(path, {
      path,
      name: baseName(path),
      isDir,
      ignored: ignored || insideIgnored(path) || (existing?.ignored ?? false),
      childState: entry?.child_state ?? existing?.childState ?? (isDir ? "unknown" : "loaded"),
      special: entry?.special_kind ?? existing?.special ?? null,
      hasMore: entry?.has_more ?? existing?.hasMore ?? false,
    });
    // A listed path's folders exist even when the listing named them only by their children.
    let parent = parentOf(path);
    let child = path;
    for (;;) {
      const list = own(parent);
      let set = members.get(parent);
      if (!set) members.set(parent, (set = new Set(list)));
      if (!set.has(child)) {
        set.add(child);
        list.push(child);
      }
      touched.add(parent);
      if (parent === "" || parent === requested || nodes.has(parent)) break;
      nodes.set(parent, { path: parent, name: baseName(parent), isDir: true, ignored: false, childState: "partial", special: null, hasMore: false });
      child = parent;
      parent = parentOf(parent);
    }
  };
  for (const dir of response.directories) add(dir, true);
  for (const file of response.files) add(file, false);
}

function dropSubtree(nodes: Map<string, TreeNode>, children: Map<string, readonly string[]>, owned: Set<string>, dir: string): void {
  for (const child of children.get(dir) ?? []) {
    dropSubtree(nodes, children, owned, child);
    nodes.delete(child);
  }
  children.delete(dir);
  owned.delete(dir);
}

// Whether opening the folder needs a children listing first.
export function needsLoad(model: TreeModel, dir: string): boolean {
  const node = model.nodes.get(dir);
  if (!node || !node.isDir) return false;
  return node.childState === "unknown" || (node.childState === "partial" && node.hasMore);
}

// The rows the list shows: every child of an open folder, depth first.
export function visibleRows(model: TreeModel, expanded: ReadonlySet<string>): TreeRow[] {
  const rows: TreeRow[] = [];
  const walk = (dir: string, depth: number) => {
    for (const path of model.children.get(dir) ?? []) {
      const node = model.nodes.get(path);
      if (!node) continue;
      const open = node.isDir && expanded.has(path);
      rows.push({ path, name: node.name, depth, isDir: node.isDir, expanded: open, ignored: node.ignored, hasMore: node.hasMore, special: node.special, childState: node.childState });
      if (open) walk(path, depth + 1);
    }
  };
  walk("", 0);
  return rows;
}

// Fuzzy match of a query against a path: every character of the query in
// order; a lower score is a better match (contiguous runs and hits in the
// file name count most). Null when it does not match.
export function fuzzyScore(query: string, path: string): number | null {
  const q = query.toLowerCase().replace(/\s+/g, "");
  if (!q) return 0;
  const p = path.toLowerCase();
  const nameStart = p.lastIndexOf("/") + 1;
  let score = 0;
  let at = -1;
  for (const ch of q) {
    const next = p.indexOf(ch, at + 1);
    if (next < 0) return null;
    if (at >= 0 && next !== at + 1) score += Math.min(next - at, 20);
    if (next < nameStart) score += 2;
    at = next;
  }
  return score + (p.length - nameStart) / 100;
}

export function fuzzyFilter(query: string, paths: readonly string[], limit: number): string[] {
  const scored: { path: string; score: number }[] = [];
  for (const path of paths) {
    const score = fuzzyScore(query, path);
    if (score !== null) scored.push({ path, score });
  }
  scored.sort((a, b) => a.score - b.score || a.path.length - b.path.length);
  return scored.slice(0, limit).map((s) => s.path);
}

// Git's mark of each path, and of each folder holding a changed path.
// The letter a file shows, the Git panel's: a file git does not track yet
// (added on the working side only) is "U", one in conflict "C"; the rest
// keep git's own letter.
export function fileLetter(status: string, staged: boolean, unstaged: string | undefined): string {
  if (unstaged === "U") return "C";
  if (!staged && unstaged === "A") return "U";
  return status;
}

export function gitMarks(files: readonly { path: string; status: string }[]): Map<string, string> {
  const marks = new Map<string, string>();
  for (const { path, status } of files) {
    marks.set(path, status);
    for (let dir = parentOf(path); dir; dir = parentOf(dir)) {
      if (marks.has(dir)) break;
      marks.set(dir, "•");
    }
  }
  return marks;
}

// What a file dragged out of the tree carries: its own type for the composer
// (which workspace, and the path inside it), and the path as plain text for
// any other drop target.
export const FILE_DRAG_TYPE = "application/x-tolvex-path";

export function fileDragData(workspaceId: string, path: string): [type: string, data: string][] {
  return [
    [FILE_DRAG_TYPE, JSON.stringify({ workspaceId, path })],
    ["text/plain", path],
  ];
}
