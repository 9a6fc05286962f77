// A page whose visibility a test sets by hand, for the watchers that take a
// PageVisibility: `set` changes it and tells the listeners, `show` tells them
// the page came back (focused again) without a change.
import type { PageVisibility } from "./pageVisibility";

export function fakePage(visible = true): PageVisibility & { set(v: boolean): void; show(): void } {
  const listeners = new Set<() => void>();
  return {
    visible: () => visible,
    onChange(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    set(v) {
      visible = v;
      listeners.forEach((l) => l());
    },
    show: () => listeners.forEach((l) => l()),
  };
}
