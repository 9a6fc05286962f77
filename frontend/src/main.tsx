// Mounts the view of this window's label: the workbench in "main", the about
// page in "about", and so on. Each view is its own chunk, and so is React:
// this module imports nothing big, so the view, React and the workbench's
// start-up reads are all asked for as soon as it runs.
import type { ComponentType } from "react";
import { windowLabel } from "./native/bridge";
import { sendStartupReads } from "./stores/startupReads";
import { showMainWindowEarly } from "./stores/windowStart";
import "./styles.css";

// prepare: the view's start-up, run before its first render.
type ViewModule = { default: ComponentType; prepare?: () => Promise<unknown> };

// The view of a window other than the workbench, if the label names one.
function otherView(label: string): (() => Promise<ViewModule>) | null {
  if (label === "about") return () => import("./views/AboutView");
  if (label === "pet") return () => import("./views/PetApp");
  if (label === "spec-hub") return () => import("./views/DetachedSpecHubWindow");
  if (label === "browser-agent-window") return () => import("./views/DetachedBrowserAgentWindow");
  if (label === "file-explorer" || label.startsWith("file-explorer-")) return () => import("./views/DetachedFileExplorerWindow");
  return null;
}

const label = windowLabel();
document.documentElement.dataset.window = label;
const other = otherView(label);
// The workbench's start-up reads go out now, while its scripts load.
if (!other) {
  sendStartupReads();
  void showMainWindowEarly();
}
const load = other ?? (() => import("./views/App"));

// The view's chunk is in, and its start-up done, before the first render. A
// lazy view behind a Suspense fallback would be revealed only once the
// fallback had been on the screen for React's minimum (300 ms), which the
// window would wait out before it is shown.
const root = document.getElementById("root");
if (root) {
  void Promise.all([load(), import("./mount")]).then(async ([{ default: View, prepare }, { mount }]) => {
    await prepare?.();
    mount(root, View);
  });
}
