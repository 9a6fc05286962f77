import { afterEach, describe, expect, it } from "vitest";
import { resetClientStoreWrites } from "../clientStore";
import { installBridgeForTests } from "../../native";
import { filesOf, loadTree, toggleFolder, useFiles } from "./index";
import { emptyTree, mergeListing, mergeListings, visibleRows, type Listing } from "./tree";

// A workspace whose first listing stops at its limit: the folders' children
// come from their own listings, as in a large tree.
function bigDisk() {
  const folders: Record<string, { files: string[]; directories: string[] }> = {
    a: { files: ["a/1.ts", "a/2.ts"], directories: ["a/x"] },
    "a/x": { files: ["a/x/deep.ts"], directories: [] },
    b: { files: ["b/3.ts"], directories: [] },
  };
  const calls: string[] = [];
  const failing = new Set<string>();
  installBridgeForTests({
    invoke: (cmd, args) => {
      const { path } = args as { path?: string };
      calls.push(path ? `${cmd} ${path}` : cmd);
      if (cmd === "list_workspace_files")
        return Promise.resolve({ files: ["top.ts"], directories: ["a", "b"], limit_hit: true, directory_entries: ["a", "b"].map((p) => ({ path: p, child_state: "unknown", has_more: false })) });
      if (cmd === "list_workspace_directory_children" && path && folders[path]) {
        if (failing.has(path)) return Promise.reject(new Error(`cannot list ${path}`));
        const f = folders[path];
        return Promise.resolve({ ...f, directory_entries: [{ path, child_state: "loaded", has_more: false }, ...f.directories.map((d) => ({ path: d, child_state: "unknown", has_more: false }))] });
      }
      return Promise.reject(new Error("not in this test"));
    },
    listen: () => () => {},
  });
  return { calls, failing };
}

// Until no listing is pending (each answer lands in a task of its own).
async function settle(ws = "ws") {
  do await new Promise((resolve) => setTimeout(resolve, 0));
  while (filesOf(ws).loading.size > 0);
}
const rows = (ws: string) => visibleRows(filesOf(ws).tree, filesOf(ws).expanded).map((r) => r.path);

afterEach(() => {
  useFiles.setState({ byWorkspace: {} });
  resetClientStoreWrites();
});

describe("listing open folders again", () => {
  it("lists every open folder once on refresh and shows the same rows, nested folders included", async () => {
    const disk = bigDisk();
    await loadTree("ws");
    for (const dir of ["a", "b", "a/x"]) {
      toggleFolder("ws", dir, true);
      await settle();
    }
    const before = rows("ws");
    expect(before).toEqual(["a", "a/x", "a/x/deep.ts", "a/1.ts", "a/2.ts", "b", "b/3.ts", "top.ts"]);
    disk.calls.length = 0;
    await loadTree("ws", true);
    await settle();
    expect(disk.calls.filter((c) => c.startsWith("list_")).sort()).toEqual(["list_workspace_directory_children a", "list_workspace_directory_children a/x", "list_workspace_directory_children b", "list_workspace_files"]);
    expect(rows("ws")).toEqual(before);
    expect(filesOf("ws").loading.size).toBe(0);
  });

  it("merges the folders that answered and shows the error of one that did not", async () => {
    const disk = bigDisk();
    await loadTree("ws");
    toggleFolder("ws", "a", true);
    toggleFolder("ws", "b", true);
    await settle();
    disk.failing.add("b");
    await loadTree("ws", true);
    await settle();
    expect(rows("ws")).toEqual(["a", "a/x", "a/1.ts", "a/2.ts", "b", "top.ts"]);
    expect(filesOf("ws").error).toContain("cannot list b");
    expect(filesOf("ws").loading.size).toBe(0);
  });
});

describe("merging listings", () => {
  it("leaves the tree it was given as it was, and matches merging one at a time", () => {
    const first: Listing = { files: ["d0/f.ts", "top.ts"], directories: ["d0", "d1"], limit_hit: true };
    const base = mergeListing(emptyTree(), first, null);
    const snapshot = JSON.stringify([...base.children]);
    const more: { listing: Listing; requested: string }[] = [
      { listing: { files: ["d0/a.ts", "d0/f.ts"], directories: ["d0/sub"] }, requested: "d0" },
      { listing: { files: ["d0/sub/z.ts"], directories: [] }, requested: "d0/sub" },
      { listing: { files: ["d1/b.ts"], directories: [] }, requested: "d1" },
    ];
    const together = mergeListings(base, more);
    const oneByOne = more.reduce((tree, m) => mergeListing(tree, m.listing, m.requested), base);
    const open = new Set(["d0", "d0/sub", "d1"]);
    expect(visibleRows(together, open).map((r) => r.path)).toEqual(["d0", "d0/sub", "d0/sub/z.ts", "d0/a.ts", "d0/f.ts", "d1", "d1/b.ts", "top.ts"]);
    expect(visibleRows(together, open)).toEqual(visibleRows(oneByOne, open));
    expect(together.truncated).toBe(true);
    expect(JSON.stringify([...base.children])).toBe(snapshot);
    expect(visibleRows(base, open).map((r) => r.path)).toEqual(["d0", "d0/f.ts", "d1", "top.ts"]);
  });
});
