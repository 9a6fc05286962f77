// Reads the repository when the panel shows and keeps it fresh while it is
// mounted (see stores/git/watch).
import { useEffect } from "react";
import { watchGit } from "../../stores/git/watch";

export function useGitPoll(workspaceId: string): void {
  useEffect(() => watchGit(workspaceId), [workspaceId]);
}
