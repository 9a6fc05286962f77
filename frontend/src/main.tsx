// Mounts the view of this window's label: the workbench in "main", the about
// page in "about", and so on. Each view is its own chunk.
import { lazy, StrictMode, Suspense, type ComponentType, type LazyExoticComponent } from "react";
import { createRoot } from "react-dom/client";
import { windowLabel } from "./native";
import "./styles.css";

type View = LazyExoticComponent<ComponentType>;

function viewFor(label: string): View {
  if (label === "about") return lazy(() => import("./views/AboutView"));
  if (label === "pet") return lazy(() => import("./views/PetApp"));
  if (label === "spec-hub") return lazy(() => import("./views/DetachedSpecHubWindow"));
  if (label === "browser-agent-window") return lazy(() => import("./views/DetachedBrowserAgentWindow"));
  if (label === "file-explorer" || label.startsWith("file-explorer-")) return lazy(() => import("./views/DetachedFileExplorerWindow"));
  return lazy(() => import("./views/App"));
}

const label = windowLabel();
const View = viewFor(label);
document.documentElement.dataset.window = label;

const root = document.getElementById("root");
if (root) {
  createRoot(root).render(
    <StrictMode>
      <Suspense fallback={<div className="boot" role="status" aria-live="polite" />}>
        <View />
      </Suspense>
    </StrictMode>,
  );
}
