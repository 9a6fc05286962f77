// Keeps a shown tree beside the disk. The git poll's status changes when a
// file appears, goes or changes in a repository (tracked or not); the page
// coming back into view may follow work done in another program; in the
// window the external-change monitor's batches name the workspace. Each
// lists the tree again, quietly, and reads its marks anew.
import { isAvailable, subscribe } from "../../native";
import { useGit } from "../git";
import { documentVisibility, watchGit, type PageVisibility } from "../git/watch";
import { followDisk } from "./listing";

export function watchTree(workspaceId: string, page: PageVisibility = documentVisibility): () => void {
  const stopGit = watchGit(workspaceId, page);
  let status = useGit.getState().byWorkspace[workspaceId]?.status ?? null;
  const stops: (() => void)[] = [
    stopGit,
    // The git store writes a new status only when the poll found a change.
    useGit.subscribe((now) => {
      const next = now.byWorkspace[workspaceId]?.status ?? null;
      if (next === status) return;
      const first = status === null;
      status = next;
      if (!first) void followDisk(workspaceId);
    }),
    page.onChange(() => {
      if (page.visible()) void followDisk(workspaceId);
    }),
  ];
  if (isAvailable("configure_detached_external_change_monitor")) {
    stops.push(
      subscribe("detached-external-file-change-batch", (batch) => {
        const events = Array.isArray(batch) ? batch : [batch];
        if (events.some((e) => e?.workspaceId === workspaceId)) void followDisk(workspaceId);
      }),
    );
  }
  return () => stops.forEach((stop) => stop());
}
