import { describe, expect, it } from "vitest";
import { shownBranch } from "./shownBranch";

describe("shownBranch", () => {
  it.each([
    ["the branch list names it", { currentBranch: "main" }, null, { kind: "branch", name: "main" }],
    ["only the status has come", null, { branchName: "main" }, { kind: "branch", name: "main" }],
    ["the status says HEAD is detached", { currentBranch: null }, { branchName: "HEAD" }, { kind: "detached" }],
    // Nothing read yet, or the status refused: no word of a detached HEAD.
    ["nothing read yet", null, null, { kind: "unknown" }],
    ["the status refused, the list without a current branch", { currentBranch: null }, null, { kind: "unknown" }],
    ["a HEAD the status could not read", null, { branchName: "unknown" }, { kind: "unknown" }],
  ])("%s", (_name, branches, status, expected) => expect(shownBranch(branches, status)).toEqual(expected));
});
