// Keeps a workspace's git state fresh while a panel shows it. The editor's
// external-change monitor names the file it watches when another program
// writes it; such a batch refreshes at once. The monitor sees that one file
// only, so a cheap poll covers the rest of the tree; it runs only while the
// page is visible and some panel of the workspace is mounted, one timer per
// workspace however many panels show it.
import { isAvailable, subscribe } from "../../native";
import { documentVisibility, type PageVisibility } from "../pageVisibility";
import { refreshGit } from "./index";

export const POLL_MS = 3000;

export { documentVisibility, type PageVisibility } from "../pageVisibility";

interface Watch {
  count: number;
  stop: () => void;
}

const watches = new Map<string, Watch>();

function startWatch(workspaceId: string, page: PageVisibility): () => void {
  let timer: ReturnType<typeof setTimeout> | null = null;
  let ended = false;
  // The next poll is set once this one has answered: a slow read is never
  // overtaken by the next.
  const startTimer = () => {
    if (timer || ended || !page.visible()) return;
    const mine = setTimeout(() => {
      void refreshGit(workspaceId, { poll: true }).finally(() => {
        // Stopped, or started anew, while the read ran: that timer counts.
        if (timer !== mine) return;
        timer = null;
        startTimer();
      });
    }, POLL_MS);
    timer = mine;
  };
  const stopTimer = () => {
    if (timer) clearTimeout(timer);
    timer = null;
  };
  const stops: (() => void)[] = [
    page.onChange(() => {
      if (page.visible()) {
        void refreshGit(workspaceId);
        startTimer();
      } else stopTimer();
    }),
    stopTimer,
  ];
  // The monitor runs beside the window only; in a browser the poll is all.
  if (isAvailable("configure_detached_external_change_monitor")) {
    stops.push(
      subscribe("detached-external-file-change-batch", (batch) => {
        const events = Array.isArray(batch) ? batch : [batch];
        if (events.some((e) => e?.workspaceId === workspaceId)) void refreshGit(workspaceId, { changed: true });
      }),
    );
  }
  void refreshGit(workspaceId);
  startTimer();
  return () => {
    ended = true;
    stops.forEach((stop) => stop());
  };
}

// Starts watching for one more panel; the returned function ends that
// panel's share, and the last one stops the timer and the subscription.
export function watchGit(workspaceId: string, page: PageVisibility = documentVisibility): () => void {
  let watch = watches.get(workspaceId);
  if (watch) watch.count += 1;
  else {
    watch = { count: 1, stop: startWatch(workspaceId, page) };
    watches.set(workspaceId, watch);
  }
  let ended = false;
  return () => {
    if (ended) return;
    ended = true;
    const current = watches.get(workspaceId);
    if (!current) return;
    current.count -= 1;
    if (current.count > 0) return;
    watches.delete(workspaceId);
    current.stop();
  };
}
