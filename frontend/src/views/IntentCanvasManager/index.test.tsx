// @vitest-environment jsdom
import { act } from "react";
import { createRoot } from "react-dom/client";
import { afterAll, describe, expect, it, vi } from "vitest";

// The canvas files as the native side keeps them; each write is held until
// the test lets it land, so two saves of a board can overlap.
const files = new Map<string, string>();
const held: Array<() => void> = [];
const writes: string[] = [];
vi.mock("../../stores/companion/canvas", async (actual) => ({
  ...(await actual<object>()),
  projectCanvasReadFileAvailable: () => true,
  projectCanvasReadFile: vi.fn(async ({ path }: { path: string }) => {
    const content = files.get(path);
    if (content === undefined) throw new Error(`no ${path}`);
    return { content };
  }),
  projectCanvasWriteFile: vi.fn(
    ({ path, content }: { path: string; content: string }) =>
      new Promise<void>((resolve) => {
        writes.push(path);
        held.push(() => {
          files.set(path, content);
          resolve();
        });
      }),
  ),
}));

// The modules under test are loaded afresh, after the mocks, and dropped
// again after this file: modules another file loaded hold the real ones.
vi.resetModules();
afterAll(() => vi.resetModules());
const { i18n } = await import("../../i18n");
const { default: IntentCanvasManager } = await import("./index");
void i18n.changeLanguage("en");
(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const byLabel = (host: HTMLElement, label: string) => host.querySelector<HTMLElement>(`[aria-label="${label}"]`)!;
const button = (host: HTMLElement, text: string) => [...host.querySelectorAll("button")].find((b) => b.textContent === text)!;
const status = (host: HTMLElement) => host.querySelector(".ic-header [role=status]")?.textContent;

describe("the canvas", () => {
  it("keeps a note's text written while the note's own save was still running", async () => {
    const host = document.createElement("div");
    document.body.append(host);
    const root = createRoot(host);
    await act(async () => root.render(<IntentCanvasManager workspaceId="w1" tab={{ id: "canvas", kind: "canvas" }} />));

    const name = byLabel(host, "Canvas name") as HTMLInputElement;
    await act(async () => {
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(name, "Architecture");
      name.dispatchEvent(new Event("input", { bubbles: true }));
    });
    await act(async () => button(host, "New canvas").click());
    await act(async () => button(host, "Add note").click());
    const text = byLabel(host, "Note text") as HTMLTextAreaElement;
    await act(async () => {
      text.value = "API gateway";
      text.dispatchEvent(new FocusEvent("focusout", { bubbles: true }));
    });
    // Three saves asked for. Whatever is in flight lands newest first: had
    // two writes of the board been under way at once, the older would win.
    let most = 0;
    while (held.length > 0) {
      expect(status(host)).toBe("Saving…");
      most = Math.max(most, held.length);
      await act(async () => held.pop()!());
    }
    expect(status(host)).toBe("Saved");
    const stored = JSON.parse(files.get(writes[0]!)!);
    expect(stored.scene.elements.map((e: { text: string }) => e.text)).toEqual(["API gateway"]);
    expect(JSON.parse(files.get(writes[1]!)!).canvases).toHaveLength(1);
    expect(most).toBe(1);
    await act(async () => root.unmount());
    host.remove();
  });
});
