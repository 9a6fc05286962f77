// Mounts the view of this window's label: the workbench in "main", the about
// page in "about", and so on. Each view is its own chunk.
import { StrictMode, type ComponentType } from "react";
import { createRoot } from "react-dom/client";
import { windowLabel } from "./native";
import "./styles.css";

type ViewModule = { default: ComponentType };

function viewFor(label: string): Promise<ViewModule> {
  if (label === "about") return import("./views/AboutView");
  if (label === "pet") return import("./views/PetApp");
  if (label === "spec-hub") return import("./views/DetachedSpecHubWindow");
  if (label === "browser-agent-window") return import("./views/DetachedBrowserAgentWindow");
  if (label === "file-explorer" || label.startsWith("file-explorer-")) return import("./views/DetachedFileExplorerWindow");
  return import("./views/App");
}

const label = windowLabel();
document.documentElement.dataset.window = label;

// The view's chunk is in before the first render. A lazy view behind a
// Suspense fallback would be revealed only once the fallback had been on the
// screen for React's minimum (300 ms), which the window would wait out before
// it is shown.
const root = document.getElementById("root");
if (root) {
  void viewFor(label).then(({ default: View }) => {
    createRoot(root).render(
      <StrictMode>
        <View />
      </StrictMode>,
    );
  });
}
