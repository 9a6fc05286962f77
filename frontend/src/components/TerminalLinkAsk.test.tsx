// @vitest-environment jsdom
import { act } from "react";
import { createRoot } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { i18n } from "../i18n";
import { installBridgeForTests } from "../native";
import { askToOpenLink } from "../stores/terminals";
import { TerminalLinkAsk } from "./TerminalLinkAsk";

// What reaches the page's opener.
const opened: unknown[] = [];
beforeEach(() => {
  opened.length = 0;
  installBridgeForTests({ invoke: async (command, args) => void opened.push([command, args]), listen: () => () => {} });
});
afterEach(async () => {
  installBridgeForTests(null);
  document.body.innerHTML = "";
  await i18n.changeLanguage("en");
});

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const buttonNamed = (host: HTMLElement, name: string) => [...host.querySelectorAll("button")].find((b) => b.textContent?.trim() === name);

describe("a terminal's hidden link", () => {
  it("is asked about in the page's language, its target marked, and opened only when the person agrees", async () => {
    const host = document.createElement("div");
    document.body.append(host);
    const root = createRoot(host);
    await act(async () => root.render(<TerminalLinkAsk />));
    expect(host.textContent).toBe("");

    await act(async () => void (await i18n.changeLanguage("zh")));
    const target = "https://example.invalid/\u202Egnp.exe";
    await act(async () => askToOpenLink(target));
    const dialog = document.querySelector('[role="dialog"]');
    expect(dialog?.getAttribute("aria-label") ?? dialog?.textContent).toContain("打开此链接");
    expect(dialog?.textContent).toContain("https://example.invalid/<U+202E>gnp.exe");
    // Cancelled: nothing opens.
    await act(async () => buttonNamed(document.body, "取消")?.click());
    expect(document.querySelector('[role="dialog"]')).toBeNull();
    expect(opened).toEqual([]);

    await act(async () => askToOpenLink(target));
    await act(async () => buttonNamed(document.body, "打开链接")?.click());
    await act(async () => new Promise((resolve) => setTimeout(resolve, 0)));
    // The exact target goes to the page's opener, the dialog closes.
    expect(opened).toEqual([["plugin:opener|open_url", { url: target }]]);
    expect(document.querySelector('[role="dialog"]')).toBeNull();
    act(() => root.unmount());
  });
});
