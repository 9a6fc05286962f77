import { describe, expect, it } from "vitest";
import type { WorkspaceGroup, WorkspaceInfo } from "../../native/records";
import { buildWorkspaceTree, displayName, flatOrder, reorder } from "./tree";

function ws(id: string, extra: Partial<WorkspaceInfo> = {}, settings: Record<string, unknown> = {}): WorkspaceInfo {
  return { id, name: id, path: `/p/${id}`, connected: false, kind: "main", settings, ...extra } as WorkspaceInfo;
}

const groups: WorkspaceGroup[] = [
  { id: "g2", name: "Second", sortOrder: 2, copiesFolder: null },
  { id: "g1", name: "First", sortOrder: 1, copiesFolder: null },
];

describe("the sidebar tree", () => {
  it("groups, nests worktrees and orders by the user's order", () => {
    const list = [
      ws("b", {}, { sortOrder: 1 }),
      ws("a", {}, { sortOrder: 0 }),
      ws("c", {}, { groupId: "g2" }),
      ws("d", {}, { groupId: "g1" }),
      ws("a-wt", { kind: "worktree", parentId: "a" }),
      ws("stray", {}, { groupId: "gone" }),
      ws("orphan", { kind: "worktree", parentId: "deleted" }),
    ];
    const tree = buildWorkspaceTree(list, groups);
    expect(tree.map((g) => g.group?.id ?? null)).toEqual([null, "g1", "g2"]);
    // A workspace of a group that no longer exists, and a worktree whose
    // parent is gone, still show, among the ungrouped.
    expect(tree[0]?.workspaces.map((n) => n.workspace.id)).toEqual(["a", "b", "orphan", "stray"]);
    expect(tree[0]?.workspaces[0]?.children.map((c) => c.id)).toEqual(["a-wt"]);
    expect(flatOrder(tree).map((w) => w.id)).toEqual(["a", "a-wt", "b", "orphan", "stray", "d", "c"]);
  });

  it("names a workspace by its alias when it has one", () => {
    expect(displayName(ws("x", {}, { projectAlias: "  My project " }))).toBe("My project");
    expect(displayName(ws("x", {}, { projectAlias: "   " }))).toBe("x");
    expect(displayName(ws("x", {}, { projectAlias: null }))).toBe("x");
  });

  it("moves one place and repairs tied or missing orders", () => {
    const siblings = [ws("a", {}, { sortOrder: 0 }), ws("b", {}, { sortOrder: 0 }), ws("c")];
    expect(Object.fromEntries(reorder(siblings, "c", -1) ?? [])).toEqual({ b: 2, c: 1 });
    expect(reorder(siblings, "a", -1)).toBeNull();
    expect(reorder(siblings, "missing", 1)).toBeNull();
  });
});
