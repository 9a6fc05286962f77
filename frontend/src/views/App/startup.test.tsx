// @vitest-environment jsdom
import { act, createElement, Suspense } from "react";
import { createRoot } from "react-dom/client";
import { afterAll, describe, expect, it, vi } from "vitest";

let arrive: () => void = () => {};
const arrived = new Promise<void>((resolve) => (arrive = resolve));
vi.mock("../WorkspaceHome", async () => {
  await arrived;
  return { default: () => "the home's content" };
});

// The tab views are loaded afresh, after the mocks, and dropped
// again after this file: modules another file loaded hold the real ones.
vi.resetModules();
afterAll(() => vi.resetModules());
const { TAB_VIEWS } = await import("./tabViews");

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

describe("the workspace's home tab at start", () => {
  // A suspended view's fallback stays on the screen for React's minimum of
  // 300 ms even when its content comes sooner: the home is never suspended,
  // it shows its loading notice until its chunk is in and then its content.
  it("draws its content as soon as its chunk is in, without suspending", async () => {
    const host = document.createElement("div");
    const root = createRoot(host);
    const Home = TAB_VIEWS.home!;
    await act(async () => {
      root.render(
        createElement(Suspense, { fallback: "suspended" }, createElement(Home, { workspaceId: "ws", tab: { id: "home", kind: "home" } } as never)),
      );
    });
    expect(host.textContent).toBe("Loading…");
    expect(host.querySelector('[role="status"]')).not.toBeNull();
    await act(async () => {
      arrive();
      await arrived;
      await new Promise((resolve) => setTimeout(resolve, 0));
    });
    expect(host.textContent).toBe("the home's content");
    act(() => root.unmount());
  });
});
