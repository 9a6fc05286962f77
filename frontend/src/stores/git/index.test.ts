import { describe, expect, it } from "vitest";
import { installBridgeForTests } from "../../native";
import { changeRows, gitOf, refreshGit, unnamedConflicts } from "./index";
import { readStatus } from "./types";

describe("changeRows", () => {
  it("joins both sides per file, names untracked and conflicted files, and puts conflicts and staged files first", () => {
    const status = readStatus({
      branchName: "main",
      files: [
        { path: "new.txt", status: "A", additions: 2, deletions: 0 },
        { path: "both.ts", status: "M", additions: 3, deletions: 1 },
        { path: "staged.ts", status: "M", additions: 1, deletions: 1 },
        { path: "clash.md", status: "M", additions: 5, deletions: 0 },
      ],
      stagedFiles: [
        { path: "both.ts", status: "A", additions: 1, deletions: 0 },
        { path: "staged.ts", status: "M", additions: 1, deletions: 1 },
      ],
      unstagedFiles: [
        { path: "new.txt", status: "A", additions: 2, deletions: 0 },
        { path: "both.ts", status: "M", additions: 2, deletions: 1 },
        { path: "clash.md", status: "M", additions: 5, deletions: 0 },
      ],
    });
    const diffs = {
      "clash.md": {
        path: "clash.md",
        diff: "@@ -1 +1,5 @@\n+<<<<<<< HEAD\n x\n+=======\n+y\n+>>>>>>> topic\n",
        isBinary: false,
        isImage: false,
        oldImageData: null,
        newImageData: null,
        oldImageMime: null,
        newImageMime: null,
      },
    };
    const rows = changeRows(status, diffs);
    expect(rows.map((r) => [r.path, r.staged, r.unstaged, r.untracked, r.conflicted])).toEqual([
      ["clash.md", null, "M", false, true],
      ["staged.ts", "M", null, false, false],
      ["both.ts", "A", "M", false, false],
      ["new.txt", null, "A", true, false],
    ]);
  });

  it("reads a missing or odd answer as an empty repository state", () => {
    expect(readStatus(null)).toMatchObject({ isGitRepository: true, files: [], totalAdditions: 0 });
    expect(readStatus({ isGitRepository: false, files: "x" })).toMatchObject({ isGitRepository: false, files: [] });
  });
});

describe("unnamedConflicts", () => {
  const merge = "Auto-merging README.md\nCONFLICT (content): Merge conflict in README.md\nAutomatic merge failed; fix conflicts and then commit the result.";
  const pull = "From /tmp/remote.git\n * branch            main       -> FETCH_HEAD";
  const renamed = "CONFLICT (modify/delete): old.txt deleted in theirs and modified in HEAD.";
  it.each([
    ["a merge names its conflicts itself", merge, ["README.md"], []],
    ["a pull's standard error names none", pull, ["README.md", "src/a.ts"], ["README.md", "src/a.ts"]],
    ["a path named inside a line counts, a prefix of another path does not", renamed, ["old.txt", "old"], ["old"]],
    ["no conflicts, nothing to add", pull, [], []],
  ])("%s", (_name, text, paths, missing) => {
    expect(unnamedConflicts(text, paths)).toEqual(missing);
  });

  it("counts a file git lists as unmerged as conflicted without markers in its diff", () => {
    const status = readStatus({ files: [{ path: "gone.txt", status: "U" }], unstagedFiles: [{ path: "gone.txt", status: "U" }] });
    expect(changeRows(status, {}).map((r) => r.conflicted)).toEqual([true]);
  });
});

// A plain folder's status says so, and a read then asks for no diffs: a
// folder polled while its Home tab shows costs one call, not two. Once it is
// made a repository the diffs come again.
describe("reads of a plain folder", () => {
  it("skip the diffs until the folder is a repository", async () => {
    const calls: string[] = [];
    let repository = false;
    const diff = { path: "a.txt", diff: "@@ -0,0 +1 @@\n+a\n", isBinary: false, isImage: false, oldImageData: null, newImageData: null };
    installBridgeForTests({
      invoke(command) {
        calls.push(command);
        if (command === "get_git_status") return Promise.resolve({ isGitRepository: repository, branchName: repository ? "main" : null, files: [] });
        if (command === "get_git_diffs") return Promise.resolve(repository ? [diff] : []);
        return Promise.resolve(null);
      },
      listen: () => () => {},
    });
    const steps = [
      { options: {}, repository: false, diffsRead: false, diffs: [] as string[] },
      { options: { poll: true }, repository: false, diffsRead: false, diffs: [] },
      { options: { poll: true }, repository: true, diffsRead: true, diffs: ["a.txt"] },
    ];
    for (const step of steps) {
      calls.length = 0;
      repository = step.repository;
      await refreshGit("plain", step.options);
      expect(calls.includes("get_git_diffs"), JSON.stringify(step)).toBe(step.diffsRead);
      expect(Object.keys(gitOf("plain").diffs)).toEqual(step.diffs);
      expect(gitOf("plain").status?.isGitRepository).toBe(step.repository);
    }
    installBridgeForTests(null);
  });
});
