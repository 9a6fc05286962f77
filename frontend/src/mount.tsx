// React and the first render of a window's view: a chunk of its own, so the
// entry module can ask for it and for the view's chunk at the same time.
import { StrictMode, type ComponentType } from "react";
import { createRoot } from "react-dom/client";

export function mount(root: HTMLElement, View: ComponentType): void {
  createRoot(root).render(
    <StrictMode>
      <View />
    </StrictMode>,
  );
}
