// What the branch chip can say of a repository: the branch HEAD is on, that
// HEAD is detached, or nothing while no read has told (its status still on
// its way, or refused). Only the status tells a detached HEAD ("HEAD"); a
// branch list without a current branch may mean an unborn branch or a HEAD
// it could not read as well.
import type { GitBranches, GitStatus } from "./types";

export type ShownBranch = { kind: "branch"; name: string } | { kind: "detached" } | { kind: "unknown" };

const NOT_A_BRANCH = new Set(["", "HEAD", "unknown"]);

export function shownBranch(branches: Pick<GitBranches, "currentBranch"> | null, status: Pick<GitStatus, "branchName"> | null): ShownBranch {
  const listed = branches?.currentBranch ?? "";
  if (listed) return { kind: "branch", name: listed };
  const named = status?.branchName ?? "";
  if (!NOT_A_BRANCH.has(named)) return { kind: "branch", name: named };
  return named === "HEAD" ? { kind: "detached" } : { kind: "unknown" };
}
