// @vitest-environment jsdom
import { act } from "react";
import { createRoot } from "react-dom/client";
import { afterAll, describe, expect, it, vi } from "vitest";

// A shared session starts when the test says so.
let started: ((threadId: string) => void) | null = null;
const startSharedSession = vi.fn(() => new Promise<string>((resolve) => (started = resolve)));
vi.mock("../../stores/conversations/served", async (actual) => ({ ...(await actual<object>()), startSharedSessionAvailable: () => true }));
vi.mock("../../stores/conversations/shared", async (actual) => ({ ...(await actual<object>()), startSharedSession }));

// The modules under test are loaded afresh, after the mocks, and dropped
// again after this file: modules another file loaded hold the real ones.
vi.resetModules();
afterAll(() => vi.resetModules());
const { i18n } = await import("../../i18n");
const { tabsOf } = await import("../../stores/ui");
const { default: SessionsView } = await import("./SessionsTab");
void i18n.changeLanguage("en");
(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

describe("the Sessions tab", () => {
  it("starts one shared session however often its button is clicked while it starts", async () => {
    const host = document.createElement("div");
    document.body.append(host);
    const root = createRoot(host);
    await act(async () => root.render(<SessionsView workspaceId="w1" tab={{ id: "sessions", kind: "sessions" }} />));
    const button = [...host.querySelectorAll("button")].find((b) => b.textContent === "New shared session")!;

    await act(async () => {
      button.click();
      button.click();
    });
    expect(startSharedSession).toHaveBeenCalledTimes(1);
    await act(async () => started!("shared:t1"));
    expect(tabsOf("w1").extra.map((t) => t.id)).toContain("shared:shared:t1");

    // Once it has started, the button starts another.
    await act(async () => button.click());
    expect(startSharedSession).toHaveBeenCalledTimes(2);
    await act(async () => root.unmount());
    host.remove();
  });
});
