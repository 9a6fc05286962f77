// Reads the repository when the panel shows, then every few seconds while the
// page is visible, so changes the agents make appear; a hidden page or an
// unmounted panel polls nothing.
import { useEffect } from "react";
import { refreshGit } from "../../stores/git";

const POLL_MS = 3000;

export function useGitPoll(workspaceId: string): void {
  useEffect(() => {
    void refreshGit(workspaceId);
    let timer: ReturnType<typeof setInterval> | null = null;
    const start = () => {
      if (timer || document.visibilityState !== "visible") return;
      timer = setInterval(() => void refreshGit(workspaceId, { poll: true }), POLL_MS);
    };
    const stop = () => {
      if (timer) clearInterval(timer);
      timer = null;
    };
    const onVisibility = () => {
      if (document.visibilityState === "visible") {
        void refreshGit(workspaceId);
        start();
      } else stop();
    };
    start();
    document.addEventListener("visibilitychange", onVisibility);
    window.addEventListener("focus", onVisibility);
    return () => {
      stop();
      document.removeEventListener("visibilitychange", onVisibility);
      window.removeEventListener("focus", onVisibility);
    };
  }, [workspaceId]);
}
