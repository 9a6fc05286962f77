// The "spec-hub" window: the spec hub of one workspace on its own ("?workspace=<id>",
// else the workspace chosen in the main window).
import { useEffect, useState } from "react";
import { startPage, markReady } from "../../stores/boot";
import { readClientValue } from "../../stores/clientStore";
import { refreshWorkspaces } from "../../stores/workspaces";
import { preloadable } from "../../components/preloadable";

// Loaded while the page starts, so it paints as soon as the window shows.
const { Component: SpecHub, preload: preloadSpecHub } = preloadable(() => import("../SpecHub"));

export function workspaceOfWindow(): string | null {
  const asked = new URLSearchParams(location.search).get("workspace");
  return asked || readClientValue<string | null>("app", "activeWorkspaceId", null);
}

export default function DetachedSpecHubWindow() {
  const [workspaceId, setWorkspaceId] = useState<string | null | undefined>(undefined);
  useEffect(() => {
    const loading = preloadSpecHub().catch(() => undefined);
    void (async () => {
      await startPage();
      await refreshWorkspaces().catch(() => []);
      await loading;
      setWorkspaceId(workspaceOfWindow());
      await markReady();
    })();
  }, []);
  if (workspaceId === undefined) return <div className="boot" role="status" aria-live="polite" />;
  return (
    <main className="detached-window" style={{ height: "100vh" }}>
      <SpecHub workspaceId={workspaceId} />
    </main>
  );
}
