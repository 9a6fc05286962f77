import { describe, expect, it } from "vitest";
import type { GitBranches } from "../../stores/git/types";
import { remoteBranchNames, targetName } from "./PushDialog";

const REAL = "orig\u202Enip";
// Another remote whose name is the real one's text form, as a repository can name one.
const DECOY = "orig<U+202E>nip";

describe("the push target's fields", () => {
  it.each([
    ["untouched: the target's own name", null, REAL],
    ["the real one chosen from the list", { text: "orig<U+202E>nip", chosen: REAL }, REAL],
    ["the decoy chosen from the list, though its text reads the same", { text: "orig<U+202E>nip", chosen: DECOY }, DECOY],
    ["the text typed: the name it shows, the target's own first", { text: "orig<U+202E>nip", chosen: null }, REAL],
    ["a name typed that no remote has", { text: "elsewhere", chosen: null }, "elsewhere"],
  ])("%s", (_case, field, name) => {
    expect(targetName(field, REAL, [DECOY, REAL])).toBe(name);
  });

  it("offers the current branch's name, then the chosen remote's branches", () => {
    const branch = (name: string, remote: string | null) => ({ name, remote, ahead: 0, behind: 0, headSha: null, isCurrent: false, isRemote: true, lastCommit: 0, upstream: null });
    const branches = {
      localBranches: [],
      currentBranch: "work",
      isRepository: true,
      remoteBranches: [branch(`${REAL}/fe\u202Eat`, REAL), branch(`${REAL}/work`, REAL), branch(`${REAL}/HEAD`, REAL), branch(`${DECOY}/main`, DECOY), branch("origin/dev", null)],
    } as GitBranches;
    expect(remoteBranchNames(branches, REAL, "work")).toEqual(["work", "fe\u202Eat"]);
    expect(remoteBranchNames(branches, DECOY, "work")).toEqual(["work", "main"]);
    expect(remoteBranchNames(branches, "origin", "")).toEqual(["dev"]);
  });
});
