// Reads the repository when the panel shows and keeps it fresh while it is
// mounted (see stores/gitWatch).
import { useEffect } from "react";
import { watchGit } from "../../stores/gitWatch";

export function useGitPoll(workspaceId: string): void {
  useEffect(() => watchGit(workspaceId), [workspaceId]);
}
