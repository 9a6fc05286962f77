import { describe, expect, it } from "vitest";
import { changeRows } from "./git";
import { readStatus } from "./gitTypes";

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
    const diffs = { "clash.md": { path: "clash.md", diff: "@@ -1 +1,5 @@\n+<<<<<<< HEAD\n x\n+=======\n+y\n+>>>>>>> topic\n", isBinary: false, isImage: false } };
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
