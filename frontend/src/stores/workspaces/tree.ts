// The sidebar's model: workspaces grouped as the settings say, each main
// workspace with its worktrees and clones under it, in the user's order.
import type { WorkspaceGroup, WorkspaceInfo } from "../../native/records";

export interface WorkspaceNode {
  workspace: WorkspaceInfo;
  children: WorkspaceInfo[];
}

export interface GroupNode {
  group: WorkspaceGroup | null; // null: workspaces in no (known) group
  workspaces: WorkspaceNode[];
}

export function displayName(ws: WorkspaceInfo): string {
  const alias = ws.settings?.projectAlias;
  return typeof alias === "string" && alias.trim() ? alias.trim() : ws.name;
}

function byOrder(a: WorkspaceInfo, b: WorkspaceInfo): number {
  const oa = a.settings?.sortOrder ?? Number.MAX_SAFE_INTEGER;
  const ob = b.settings?.sortOrder ?? Number.MAX_SAFE_INTEGER;
  if (oa !== ob) return oa - ob;
  return displayName(a).localeCompare(displayName(b));
}

export function buildWorkspaceTree(workspaces: WorkspaceInfo[], groups: WorkspaceGroup[]): GroupNode[] {
  const ids = new Set(workspaces.map((w) => w.id));
  // A worktree whose parent is gone stands on its own rather than vanishing.
  const roots = workspaces.filter((w) => !w.parentId || !ids.has(w.parentId));
  const childrenOf = new Map<string, WorkspaceInfo[]>();
  for (const w of workspaces) {
    if (w.parentId && ids.has(w.parentId)) {
      const list = childrenOf.get(w.parentId) ?? [];
      list.push(w);
      childrenOf.set(w.parentId, list);
    }
  }
  const sortedGroups = [...groups].sort(
    (a, b) => (a.sortOrder ?? Number.MAX_SAFE_INTEGER) - (b.sortOrder ?? Number.MAX_SAFE_INTEGER) || a.name.localeCompare(b.name),
  );
  const known = new Set(sortedGroups.map((g) => g.id));
  const nodeOf = (w: WorkspaceInfo): WorkspaceNode => ({ workspace: w, children: (childrenOf.get(w.id) ?? []).sort(byOrder) });
  const result: GroupNode[] = [];
  const ungrouped = roots.filter((w) => !w.settings?.groupId || !known.has(w.settings.groupId)).sort(byOrder);
  if (ungrouped.length > 0 || sortedGroups.length === 0) result.push({ group: null, workspaces: ungrouped.map(nodeOf) });
  for (const group of sortedGroups) {
    const members = roots.filter((w) => w.settings?.groupId === group.id).sort(byOrder);
    result.push({ group, workspaces: members.map(nodeOf) });
  }
  return result;
}

// The workspaces in the order the sidebar shows them (for next/previous).
export function flatOrder(tree: GroupNode[]): WorkspaceInfo[] {
  return tree.flatMap((g) => g.workspaces.flatMap((n) => [n.workspace, ...n.children]));
}

// New sort orders after moving `id` one place up or down among its siblings
// (same group, same parent): every sibling gets its index, so ties and gaps
// left by older data are repaired by the first move.
export function reorder(siblings: WorkspaceInfo[], id: string, delta: -1 | 1): Map<string, number> | null {
  const list = [...siblings].sort(byOrder);
  const at = list.findIndex((w) => w.id === id);
  const to = at + delta;
  if (at < 0 || to < 0 || to >= list.length) return null;
  const [moved] = list.splice(at, 1);
  if (!moved) return null;
  list.splice(to, 0, moved);
  const orders = new Map<string, number>();
  list.forEach((w, index) => {
    if (w.settings?.sortOrder !== index) orders.set(w.id, index);
  });
  return orders;
}
