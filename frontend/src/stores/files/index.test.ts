import { describe, expect, it } from "vitest";
import { changedOnDisk, diskRead, edited, isDirty, keptMine, openedDoc, reloaded, saved, saveWouldOverwrite } from "./doc";
import { workspaceRelative } from "./index";
import { emptyTree, fileDragData, fileLetter, fuzzyFilter, gitMarks, mergeListing, needsLoad, visibleRows } from "./tree";

const first = {
  files: ["README.md", "src/a.ts", "src/b.ts", "node_modules/x/index.js", "dist/out.js"],
  directories: ["node_modules", "src", "docs", "dist"],
  gitignored_files: ["dist/out.js"],
  gitignored_directories: ["dist"],
  limit_hit: false,
  directory_entries: [
    { path: "src", child_state: "loaded" as const, has_more: false },
    { path: "docs", child_state: "unknown" as const, has_more: false },
    { path: "node_modules", child_state: "unknown" as const, special_kind: "dependency" as const, has_more: false },
    { path: "dist", child_state: "loaded" as const, has_more: false },
  ],
};

describe("file tree", () => {
  it("lists folders first by name, and only the children of open folders", () => {
    const tree = mergeListing(emptyTree(), first, null);
    expect(visibleRows(tree, new Set()).map((r) => r.path)).toEqual(["dist", "docs", "node_modules", "src", "README.md"]);
    const rows = visibleRows(tree, new Set(["src", "dist"]));
    expect(rows.map((r) => `${r.depth}:${r.name}`)).toEqual(["0:dist", "1:out.js", "0:docs", "0:node_modules", "0:src", "1:a.ts", "1:b.ts", "0:README.md"]);
    expect(rows.find((r) => r.name === "out.js")?.ignored).toBe(true);
    expect(rows.find((r) => r.name === "node_modules")?.special).toBe("dependency");
    expect(tree.truncated).toBe(false);
  });

  it("loads a folder's children when it is opened, replacing what it listed before", () => {
    let tree = mergeListing(emptyTree(), first, null);
    expect([needsLoad(tree, "docs"), needsLoad(tree, "src"), needsLoad(tree, "README.md")]).toEqual([true, false, false]);
    tree = mergeListing(tree, { files: ["docs/guide.md"], directories: ["docs/img"], directory_entries: [{ path: "docs", child_state: "loaded", has_more: false }, { path: "docs/img", child_state: "unknown", has_more: false }] }, "docs");
    expect(needsLoad(tree, "docs")).toBe(false);
    expect(visibleRows(tree, new Set(["docs"])).map((r) => r.path)).toEqual(["dist", "docs", "docs/img", "docs/guide.md", "node_modules", "src", "README.md"]);
    // A file removed on disk goes at the next listing of its folder.
    tree = mergeListing(tree, { files: ["src/a.ts"], directories: [], directory_entries: [{ path: "src", child_state: "loaded", has_more: false }] }, "src");
    expect(visibleRows(tree, new Set(["src"])).filter((r) => r.path.startsWith("src/")).map((r) => r.name)).toEqual(["a.ts"]);
  });

  it("marks a listing cut at its limit, and folders known only through their children", () => {
    const tree = mergeListing(emptyTree(), { files: ["deep/er/file.txt", "file10.txt", "file9.txt"], directories: [], limit_hit: true, scan_state: "partial" }, null);
    expect(tree.truncated).toBe(true);
    expect(visibleRows(tree, new Set(["deep", "deep/er"])).map((r) => r.path)).toEqual(["deep", "deep/er", "deep/er/file.txt", "file9.txt", "file10.txt"]);
  });

  it("paints 50,000 files in 2,000 folders as rows", () => {
    const files: string[] = [];
    const directories: string[] = [];
    for (let d = 0; d < 2000; d++) {
      directories.push(`dir${d}`);
      for (let f = 0; f < 25; f++) files.push(`dir${d}/file${f}.ts`);
    }
    const tree = mergeListing(emptyTree(), { files, directories }, null);
    expect(visibleRows(tree, new Set(directories)).length).toBe(52000);
  });

  it("finds files by fuzzy name, and marks the folders of changed files", () => {
    const paths = ["src/components/Button.tsx", "src/views/FilesView/index.tsx", "docs/buttons.md", "README.md"];
    expect(fuzzyFilter("fvidx", paths, 5)).toEqual(["src/views/FilesView/index.tsx"]);
    expect(fuzzyFilter("button", paths, 5).sort()).toEqual(["docs/buttons.md", "src/components/Button.tsx"]);
    // Letters in the file name rank above the same letters spread over folders.
    expect(fuzzyFilter("read", ["r/e/a/d/x.txt", "README.md"], 5)).toEqual(["README.md", "r/e/a/d/x.txt"]);
    expect(fuzzyFilter("zzz", paths, 5)).toEqual([]);
    expect(Object.fromEntries(gitMarks([{ path: "src/a/b.ts", status: "M" }, { path: "new.txt", status: "A" }]))).toEqual({ "src/a/b.ts": "M", "src/a": "•", src: "•", "new.txt": "A" });
  });
});

describe("a file's git letter", () => {
  it("is the Git panel's: untracked U, conflicted C, staged or changed as git says", () => {
    const cases: [status: string, staged: boolean, unstaged: string | undefined, letter: string][] = [
      ["A", false, "A", "U"], // new to git, on the working side only
      ["A", true, undefined, "A"], // added to the index
      ["A", true, "M", "A"], // added, then changed again
      ["M", false, "M", "M"],
      ["U", false, "U", "C"], // both sides changed it
      ["D", true, undefined, "D"],
      ["R", true, undefined, "R"],
    ];
    for (const [status, staged, unstaged, letter] of cases) expect([status, staged, unstaged, fileLetter(status, staged, unstaged)]).toEqual([status, staged, unstaged, letter]);
  });
});

describe("a file dragged out of the tree", () => {
  it("names its workspace and workspace-relative path, and the path as plain text", () => {
    const data = new Map(fileDragData("ws-1", "src/a \"b\".ts"));
    expect(JSON.parse(data.get("application/x-tolvex-path")!)).toEqual({ workspaceId: "ws-1", path: 'src/a "b".ts' });
    expect(data.get("text/plain")).toBe('src/a "b".ts');
  });
});

describe("open file against the disk", () => {
  it("is dirty while its text differs from what was read or saved", () => {
    let doc = openedDoc("a.txt", "one", false);
    expect(isDirty(doc)).toBe(false);
    doc = edited(doc, "two");
    expect(isDirty(doc)).toBe(true);
    doc = saved(doc, "two");
    expect(isDirty(doc)).toBe(false);
    expect(isDirty(edited(doc, "one"))).toBe(true);
  });

  it.each([
    // [editor text, disk text, changed on disk, dirty after]
    ["base", "base", false, false],
    ["base", "agent", true, false],
    ["mine", "agent", true, true],
    ["mine", "mine", false, false],
  ])("with editor %j and disk %j", (text, disk, changed, dirty) => {
    const doc = diskRead(edited(openedDoc("a.txt", "base", false), text), disk);
    expect(changedOnDisk(doc)).toBe(changed);
    expect(saveWouldOverwrite(doc)).toBe(changed);
    expect(isDirty(doc)).toBe(dirty);
    expect(doc.text).toBe(text); // a read never replaces the editor's text
  });

  it("reloads the disk's text, or keeps the person's text to save over it", () => {
    const changed = diskRead(edited(openedDoc("a.txt", "base", false), "mine"), "agent");
    const reload = reloaded(changed);
    expect([reload.text, isDirty(reload), changedOnDisk(reload)]).toEqual(["agent", false, false]);
    const kept = keptMine(changed);
    expect([kept.text, kept.base, isDirty(kept), saveWouldOverwrite(kept)]).toEqual(["mine", "agent", true, false]);
    // The disk going back to the base clears the notice.
    expect(changedOnDisk(diskRead(changed, "base"))).toBe(false);
  });
});

describe("code locations", () => {
  it.each([
    ["/work/app", "/work/app/src/a.ts", "src/a.ts"],
    ["/work/app/", "file:///work/app/src/a.ts", "src/a.ts"],
    ["/work/app", "src/a.ts", "src/a.ts"],
    ["/work/app", "./src/a.ts", "src/a.ts"],
    // A sibling folder sharing the prefix stays absolute.
    ["/work/app", "/work/apple/x.ts", "/work/apple/x.ts"],
  ])("root %j, location %j", (root, path, expected) => {
    expect(workspaceRelative(root, path)).toBe(expected);
  });
});
