// The tree of a workspace's files: its listing, the folders opened in it and
// listed on demand, the selection and the git marks beside the names.
import { errorText, invoke, isAvailable, type Answer } from "../../native";
import { refreshGit } from "../git";
import { call } from "./commands";
import { filesOf, patch, withItem } from "./state";
import { emptyTree, fileLetter, gitMarks, mergeListing, mergeListings, needsLoad } from "./tree";

export async function loadTree(workspaceId: string, force = false): Promise<void> {
  patch(workspaceId, (s) => ({ loading: withItem(s.loading, "", true), error: null }));
  try {
    const listing = await call("list_workspace_files", { workspaceId, forceRefresh: force });
    // The benchmark measures the page's work from here to the painted tree.
    performance.mark("files:listing-answered");
    patch(workspaceId, (s) => ({ tree: mergeListing(emptyTree(), listing, null), listed: true, loading: withItem(s.loading, "", false) }));
    // Folders opened before a refresh are listed again, and merged together.
    const open = [...filesOf(workspaceId).expanded].filter((dir) => needsLoad(filesOf(workspaceId).tree, dir));
    if (open.length) void loadFolders(workspaceId, open, force);
  } catch (error) {
    patch(workspaceId, (s) => ({ error: errorText(error), loading: withItem(s.loading, "", false), listed: true }));
  }
  void refreshGitMarks(workspaceId);
}

export async function loadChildren(workspaceId: string, dir: string, force = false): Promise<void> {
  patch(workspaceId, (s) => ({ loading: withItem(s.loading, dir, true) }));
  try {
    const listing = await call("list_workspace_directory_children", { workspaceId, path: dir, forceRefresh: force });
    patch(workspaceId, (s) => ({ tree: mergeListing(s.tree, listing, dir), loading: withItem(s.loading, dir, false) }));
  } catch (error) {
    patch(workspaceId, (s) => ({ error: errorText(error), loading: withItem(s.loading, dir, false) }));
  }
}

// Several folders listed at once, their answers merged into the tree in one
// step, then the open folders inside them the same way; a listing that
// failed shows its error, the others are merged.
async function loadFolders(workspaceId: string, dirs: string[], force: boolean): Promise<void> {
  const sorted = [...dirs].sort((a, b) => a.split("/").length - b.split("/").length);
  patch(workspaceId, (s) => {
    const loading = new Set(s.loading);
    for (const dir of sorted) loading.add(dir);
    return { loading };
  });
  // At most 32 in flight: each next call goes out as one answers, so 2,000
  // folders do not send 2,000 requests from one task.
  const answers: PromiseSettledResult<Answer<"list_workspace_directory_children">>[] = new Array(sorted.length);
  let next = 0;
  const worker = async () => {
    while (next < sorted.length) {
      const i = next++;
      answers[i] = await call("list_workspace_directory_children", { workspaceId, path: sorted[i]!, forceRefresh: force }).then(
        (value) => ({ status: "fulfilled", value }) as const,
        (reason: unknown) => ({ status: "rejected", reason }) as const,
      );
    }
  };
  await Promise.all(Array.from({ length: Math.min(32, sorted.length) }, worker));
  const listings = answers.flatMap((a, i) => (a.status === "fulfilled" ? [{ listing: a.value, requested: sorted[i]! }] : []));
  const failed = answers.find((a): a is PromiseRejectedResult => a.status === "rejected");
  patch(workspaceId, (s) => {
    const loading = new Set(s.loading);
    for (const dir of sorted) loading.delete(dir);
    return { tree: mergeListings(s.tree, listings), loading, ...(failed ? { error: errorText(failed.reason) } : {}) };
  });
  // Open folders inside them are known now: they are listed next.
  const now = filesOf(workspaceId);
  const inside = [...now.expanded].filter((dir) => !now.loading.has(dir) && needsLoad(now.tree, dir) && sorted.some((parent) => dir.startsWith(parent + "/")));
  if (inside.length) await loadFolders(workspaceId, inside, force);
}

export async function refreshGitMarks(workspaceId: string): Promise<void> {
  if (!isAvailable("get_git_status")) return;
  try {
    type Entry = { path: string; status: string };
    const status = (await invoke("get_git_status", { workspaceId })) as { files?: Entry[]; stagedFiles?: Entry[]; unstagedFiles?: Entry[] } | null;
    const listOf = (list: Entry[] | undefined) => (Array.isArray(list) ? list.filter((f) => typeof f?.path === "string") : []);
    const staged = new Set(listOf(status?.stagedFiles).map((f) => f.path));
    const unstaged = new Map(listOf(status?.unstagedFiles).map((f) => [f.path, String(f.status ?? "")]));
    const files = listOf(status?.files).map((f) => ({ path: f.path, status: fileLetter(String(f.status ?? ""), staged.has(f.path), unstaged.get(f.path)) }));
    patch(workspaceId, () => ({ marks: gitMarks(files) }));
  } catch {
    // Not a repository: no marks.
    patch(workspaceId, () => ({ marks: new Map() }));
  }
}

// After the page changed files itself: the marks, and the Git panel, read
// anew, so a new file shows as untracked without a Refresh.
export function afterChange(workspaceId: string): void {
  void refreshGitMarks(workspaceId);
  if (isAvailable("get_git_status")) void refreshGit(workspaceId, { changed: true });
}

const following = new Map<string, { again: boolean }>();

// The tree listed again as the disk has it now, quietly: the top listing and
// every open folder still there, merged in one step so the rows do not
// flicker, and the marks read anew. A failed listing leaves the tree as it
// was (the person's own Refresh shows errors). One runs at a time per
// workspace; a call meanwhile runs once more after it.
export async function followDisk(workspaceId: string): Promise<void> {
  const running = following.get(workspaceId);
  if (running) {
    running.again = true;
    return;
  }
  const run = { again: false };
  following.set(workspaceId, run);
  try {
    do {
      run.again = false;
      await relistQuietly(workspaceId);
      await refreshGitMarks(workspaceId);
    } while (run.again);
  } finally {
    following.delete(workspaceId);
  }
}

async function relistQuietly(workspaceId: string): Promise<void> {
  if (!filesOf(workspaceId).listed) return;
  let root: Answer<"list_workspace_files">;
  try {
    root = await call("list_workspace_files", { workspaceId, forceRefresh: true });
  } catch {
    return;
  }
  let tree = mergeListing(emptyTree(), root, null);
  // Open folders outermost first: a folder inside one that went is not asked for.
  const open = [...filesOf(workspaceId).expanded].sort((a, b) => a.split("/").length - b.split("/").length);
  const listings: { listing: Answer<"list_workspace_directory_children">; requested: string }[] = [];
  for (const dir of open) {
    if (!tree.nodes.get(dir)?.isDir && !listings.some((l) => l.listing.directories.includes(dir))) continue;
    try {
      listings.push({ listing: await call("list_workspace_directory_children", { workspaceId, path: dir, forceRefresh: true }), requested: dir });
    } catch {
      // Gone between the two listings: it is simply not shown.
    }
  }
  tree = mergeListings(tree, listings);
  patch(workspaceId, (s) => ({ tree, selected: s.selected && !tree.nodes.has(s.selected) ? null : s.selected }));
}

export function toggleFolder(workspaceId: string, dir: string, open?: boolean): void {
  const s = filesOf(workspaceId);
  const opening = open ?? !s.expanded.has(dir);
  patch(workspaceId, (cur) => ({ expanded: withItem(cur.expanded, dir, opening), selected: dir }));
  if (opening && needsLoad(s.tree, dir)) void loadChildren(workspaceId, dir);
}

export function select(workspaceId: string, path: string | null): void {
  patch(workspaceId, () => ({ selected: path }));
}
