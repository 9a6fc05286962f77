// A "file-explorer-*" window: one workspace's file tree and editor on their
// own ("?workspace=<id>", else the workspace chosen in the main window). The
// editor asks the native side to watch its open file for outside changes.
import { useEffect, useState } from "react";
import { startPage, markReady } from "../../stores/boot";
import { readClientValue } from "../../stores/clientStore";
import { refreshWorkspaces } from "../../stores/workspaces";
import { preloadable } from "../../components/preloadable";

// Loaded while the page starts, so it paints as soon as the window shows.
const { Component: FilesView, preload: preloadFilesView } = preloadable(() => import("../FilesView"));

export default function DetachedFileExplorerWindow() {
  const [workspaceId, setWorkspaceId] = useState<string | null | undefined>(undefined);
  useEffect(() => {
    const loading = preloadFilesView().catch(() => undefined);
    void (async () => {
      await startPage();
      await refreshWorkspaces().catch(() => []);
      await loading;
      const asked = new URLSearchParams(location.search).get("workspace");
      setWorkspaceId(asked || readClientValue<string | null>("app", "activeWorkspaceId", null));
      await markReady();
    })();
  }, []);
  if (workspaceId === undefined) return <div className="boot" role="status" aria-live="polite" />;
  return <main style={{ height: "100vh" }}>{workspaceId ? <FilesView workspaceId={workspaceId} /> : null}</main>;
}
