import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { i18n } from "../../i18n";
import { installBridgeForTests, resetHub, type Transport } from "../../native";
import { useGit } from "../git";
import { POLL_MS } from "../git/watch";
import { fakePage } from "../pageVisibility.fake";
import { createFile, createFolder, filesOf, loadTree, toggleFolder, useFiles, watchTree } from "./index";
import { visibleRows } from "./tree";

// A repository's folder as the native side keeps it: a write needs its folder
// to be there, a new folder is made without parents, listings answer what is
// on disk now (each folder's own children), and git reports every file not
// committed as untracked and every committed one that went as deleted.
function fakeRepo(transport: Transport, files: string[], committed: string[] = files, ignored: string[] = []) {
  const disk = new Set(files);
  const dirs = new Set<string>();
  const addDirsOf = (path: string) => {
    const parts = path.split("/");
    for (let i = 1; i < parts.length; i++) dirs.add(parts.slice(0, i).join("/"));
  };
  files.forEach(addDirsOf);
  const calls: string[] = [];
  const refused = new Set<string>();
  const parentOf = (p: string) => (p.includes("/") ? p.slice(0, p.lastIndexOf("/")) : "");
  const childrenOf = (dir: string) => ({
    files: [...disk].filter((f) => parentOf(f) === dir).sort(),
    directories: [...dirs].filter((d) => parentOf(d) === dir).sort(),
  });
  installBridgeForTests(
    {
      invoke(cmd, args) {
        const { path } = (args ?? {}) as { path?: string };
        calls.push(path !== undefined ? `${cmd} ${path}` : cmd);
        switch (cmd) {
          case "read_workspace_file":
            return disk.has(path!) ? Promise.resolve({ content: "", truncated: false }) : Promise.reject(new Error(`Failed to resolve path: No such file or directory (os error 2)`));
          case "create_workspace_directory":
            if (refused.has(path!)) return Promise.reject(new Error("Failed to create directory: File exists (os error 17)"));
            if (parentOf(path!) && !dirs.has(parentOf(path!))) return Promise.reject(new Error("Failed to resolve parent directory: No such file or directory (os error 2)"));
            dirs.add(path!);
            return Promise.resolve(null);
          case "write_workspace_file":
            if (parentOf(path!) && !dirs.has(parentOf(path!))) return Promise.reject(new Error("Failed to resolve parent directory: No such file or directory (os error 2)"));
            disk.add(path!);
            return Promise.resolve(null);
          case "list_workspace_files":
            return Promise.resolve({ files: [...disk].sort(), directories: [...dirs].sort(), directory_entries: [...dirs].map((d) => ({ path: d, child_state: "loaded", has_more: false })) });
          case "list_workspace_directory_children": {
            if (!dirs.has(path!)) return Promise.reject(new Error("Failed to resolve directory path: No such file or directory (os error 2)"));
            const own = childrenOf(path!);
            return Promise.resolve({ ...own, directory_entries: [{ path, child_state: "loaded", has_more: false }, ...own.directories.map((d) => ({ path: d, child_state: "unknown", has_more: false }))] });
          }
          case "get_git_status": {
            const untracked = [...disk].filter((f) => !committed.includes(f) && !ignored.includes(f)).map((f) => ({ path: f, status: "A" }));
            const deleted = committed.filter((f) => !disk.has(f)).map((f) => ({ path: f, status: "D" }));
            const all = [...untracked, ...deleted];
            return Promise.resolve({ branchName: "main", files: all, stagedFiles: [], unstagedFiles: all });
          }
          case "get_git_diffs":
            return Promise.resolve([]);
          default:
            return Promise.resolve(null);
        }
      },
      listen: () => () => {},
    },
    transport,
  );
  return {
    calls,
    disk,
    dirs,
    remove(path: string) {
      disk.delete(path);
    },
    // A name where no folder can be made (a link to nothing).
    refuseFolder(path: string) {
      refused.add(path);
    },
  };
}

async function settle() {
  for (let i = 0; i < 20; i++) await new Promise((resolve) => setTimeout(resolve, 0));
}
const rows = (ws = "ws") => visibleRows(filesOf(ws).tree, filesOf(ws).expanded).map((r) => r.path);
const mark = (path: string, ws = "ws") => filesOf(ws).marks.get(path);

afterEach(() => {
  useFiles.setState({ byWorkspace: {} });
  useGit.setState({ byWorkspace: {} });
  resetHub();
  installBridgeForTests(null);
});

describe("a new item with a path", () => {
  it("makes the missing folders inside the workspace first, shows the file open in the tree and marks it untracked at once", async () => {
    const repo = fakeRepo("desktop", ["README.md", "src/a.ts"]);
    await loadTree("ws");
    await createFile("ws", "docs/guides/walk-new.md", "exists");
    await settle();
    expect(repo.calls.filter((c) => /^(create_workspace_directory|write_workspace_file)/.test(c))).toEqual([
      "create_workspace_directory docs",
      "create_workspace_directory docs/guides",
      "write_workspace_file docs/guides/walk-new.md",
    ]);
    expect(rows()).toEqual(["docs", "docs/guides", "docs/guides/walk-new.md", "src", "README.md"]);
    expect(mark("docs/guides/walk-new.md")).toBe("U");
    expect(filesOf("ws").active).toBe("docs/guides/walk-new.md");
  });

  it("makes no folder the tree already knows, for a file and for a folder", async () => {
    const repo = fakeRepo("desktop", ["src/a.ts"]);
    await loadTree("ws");
    await createFile("ws", "src/b.ts", "exists");
    await createFolder("ws", "src/lib/deep");
    await settle();
    expect(repo.calls.filter((c) => c.startsWith("create_workspace_directory") || c.startsWith("write_workspace_file"))).toEqual([
      "write_workspace_file src/b.ts",
      "create_workspace_directory src/lib",
      "create_workspace_directory src/lib/deep",
    ]);
    expect(mark("src/b.ts")).toBe("U");
  });

  it("makes no folder over a file the tree shows, and gives the command's own refusal", async () => {
    const repo = fakeRepo("desktop", ["notes", "README.md"]);
    await loadTree("ws");
    await expect(createFile("ws", "notes/a.md", "exists")).rejects.toThrow(/^Failed to resolve parent directory/);
    expect(repo.calls.some((c) => c.startsWith("create_workspace_directory"))).toBe(false);
  });

  it("where a folder cannot be made, gives the command's own refusal, not the folder's", async () => {
    const repo = fakeRepo("desktop", ["README.md"]);
    repo.refuseFolder("dangling");
    await loadTree("ws");
    await expect(createFile("ws", "dangling/a.md", "exists")).rejects.toThrow(/^Failed to resolve parent directory/);
    expect(repo.calls.filter((c) => c.startsWith("create_workspace_directory"))).toEqual(["create_workspace_directory dangling"]);
  });

  it("says which folder is missing where the page cannot make folders, and writes nothing", async () => {
    const repo = fakeRepo("web", ["README.md"]);
    await loadTree("ws");
    await expect(createFile("ws", "docs/walk-new.md", "exists")).rejects.toThrow(i18n.t("fileRefusals:folderNotThere", { folder: "docs" }));
    expect(repo.disk.has("docs/walk-new.md")).toBe(false);
    // A folder that is there takes the file as before.
    repo.dirs.add("src");
    await createFile("ws", "src/new.ts", "exists");
    expect(repo.disk.has("src/new.ts")).toBe(true);
  });

  it.each([
    ["docs//a.md", "pathPartInvalid"],
    ["docs/../a.md", "pathPartInvalid"],
    ["./a.md", "pathPartInvalid"],
    ["docs/", "pathPartInvalid"],
    ["../outside.md", "pathOutside"],
    ["docs/../../outside.md", "pathOutside"],
  ] as const)("refuses %j before anything is made", async (path, refusal) => {
    const repo = fakeRepo("desktop", ["README.md"]);
    await loadTree("ws");
    await expect(createFile("ws", path, "exists")).rejects.toThrow(i18n.t(`fileRefusals:${refusal}`));
    expect(repo.calls.some((c) => c.startsWith("create_workspace_directory") || c.startsWith("write_workspace_file"))).toBe(false);
  });
});


describe("the tree follows the disk", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it("drops a file deleted elsewhere at the next git poll, open folders kept, and stops with the view", async () => {
    const repo = fakeRepo("desktop", ["README.md", "src/a.ts", "src/b.ts"]);
    await loadTree("ws");
    toggleFolder("ws", "src", true);
    const page = fakePage();
    const stop = watchTree("ws", page);
    await vi.advanceTimersByTimeAsync(0);
    expect(rows()).toEqual(["src", "src/a.ts", "src/b.ts", "README.md"]);

    repo.remove("src/b.ts");
    repo.disk.add("new.txt");
    await vi.advanceTimersByTimeAsync(POLL_MS + 10);
    expect(rows()).toEqual(["src", "src/a.ts", "new.txt", "README.md"]);
    expect(mark("new.txt")).toBe("U");

    stop();
    repo.remove("src/a.ts");
    await vi.advanceTimersByTimeAsync(POLL_MS * 3);
    expect(rows()).toContain("src/a.ts");
  });

  it("lists again when the page comes back into view, for changes git does not see", async () => {
    // An ignored file's going changes no git status.
    const repo = fakeRepo("desktop", ["README.md", "build.log"], ["README.md"], ["build.log"]);
    await loadTree("ws");
    const page = fakePage();
    const stop = watchTree("ws", page);
    await vi.advanceTimersByTimeAsync(0);
    page.set(false);
    repo.remove("build.log");
    page.set(true);
    await vi.advanceTimersByTimeAsync(0);
    expect(rows()).toEqual(["README.md"]);
    stop();
  });
});
