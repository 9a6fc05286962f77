// Whether the page is shown, and when that changes (a tab or window put away
// or brought back, the window focused again): the watchers that poll pause
// while it is hidden and look again when it returns. Tests hand in their own.
export interface PageVisibility {
  visible(): boolean;
  onChange(listener: () => void): () => void;
}

export const documentVisibility: PageVisibility = {
  visible: () => typeof document === "undefined" || document.visibilityState === "visible",
  onChange(listener) {
    if (typeof document === "undefined") return () => {};
    document.addEventListener("visibilitychange", listener);
    window.addEventListener("focus", listener);
    return () => {
      document.removeEventListener("visibilitychange", listener);
      window.removeEventListener("focus", listener);
    };
  },
};
