import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { readClientValue, useClientStores } from "./clientStore";
import { followWidth, NARROW_QUERY, setLayout, useUi } from "./ui";

// The page's width as the media queries see it.
let narrow = false;
beforeEach(() => {
  narrow = false;
  vi.stubGlobal("matchMedia", (query: string) => ({ matches: query === NARROW_QUERY && narrow, addEventListener() {}, removeEventListener() {} }));
  useClientStores.setState((s) => ({ docs: { ...s.docs, layout: {} } }));
});
afterEach(() => vi.unstubAllGlobals());

const resize = (toNarrow: boolean) => {
  narrow = toNarrow;
  followWidth(toNarrow);
};
const shown = () => !useUi.getState().layout.sidebarCollapsed;
const kept = (key: string) => readClientValue<unknown>("layout", key, undefined);

describe("the sidebar as a narrow page's drawer", () => {
  it("opens and closes without changing what the wide page keeps", () => {
    for (const wideHidden of [true, false]) {
      setLayout({ sidebarCollapsed: wideHidden, rightPanelOpen: !wideHidden });
      resize(true);
      expect(shown()).toBe(false);
      // The drawer opened, then left as the other choice of the wide page.
      setLayout({ sidebarCollapsed: false, rightPanelOpen: true, filesPanelOpen: true });
      expect(shown()).toBe(true);
      setLayout({ sidebarCollapsed: !wideHidden, rightPanelOpen: wideHidden, sidebarWidth: 300 });
      expect([kept("sidebarCollapsed"), kept("rightPanelOpen"), kept("filesPanelOpen")]).toEqual([wideHidden, !wideHidden, undefined]);
      // What is no drawer's state is kept from a narrow page too.
      expect(kept("sidebarWidth")).toBe(300);
      resize(false);
      expect([shown(), useUi.getState().layout.rightPanelOpen, useUi.getState().layout.filesPanelOpen]).toEqual([!wideHidden, !wideHidden, false]);
    }
  });

  it("keeps a choice made in the wide page", () => {
    setLayout({ sidebarCollapsed: true });
    expect(kept("sidebarCollapsed")).toBe(true);
    setLayout({ sidebarCollapsed: false });
    expect(kept("sidebarCollapsed")).toBe(false);
  });
});
