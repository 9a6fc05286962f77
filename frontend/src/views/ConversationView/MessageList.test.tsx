// @vitest-environment jsdom
import { act } from "react";
import { createRoot } from "react-dom/client";
import { describe, expect, it } from "vitest";
import { i18n, registerStrings } from "../../i18n";
import type { ThreadItem } from "../../stores/conversations/reducer";
import { MessageList } from "./MessageList";
import { strings } from "./strings";

registerStrings("conversation", strings);
void i18n.changeLanguage("en");

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const user = (id: string, text: string): ThreadItem => ({ kind: "user", id, text, images: [] });
const agent = (id: string, text: string, streaming = true): ThreadItem => ({ kind: "agent", id, text, streaming, engine: "claude" });

describe("the rail of the user's messages", () => {
  it("keeps its marks while an answer streams and follows every change of the user messages", async () => {
    const host = document.createElement("div");
    document.body.append(host);
    const root = createRoot(host);
    const show = (items: ThreadItem[]) => act(async () => root.render(<MessageList items={items} label="Conversation" anchors />));
    const marks = () => [...host.querySelectorAll<HTMLButtonElement>(".message-anchor")];
    const labels = () => marks().map((b) => b.getAttribute("aria-label"));

    let items = [user("u1", "first question"), agent("a1", "an answer", false), user("u2", "second question"), agent("a2", "w0 ")];
    await show(items);
    expect(labels()).toEqual(["Go to your message 1: first question", "Go to your message 2: second question"]);

    // The streaming answer grows: the marks stay as they were.
    for (let n = 1; n < 20; n++) {
      items = [...items.slice(0, -1), agent("a2", `${(items.at(-1) as { text: string }).text}w${n} `)];
      await show(items);
    }
    expect(labels()).toEqual(["Go to your message 1: first question", "Go to your message 2: second question"]);

    // A new user message, one taken back and one whose text changed: the
    // marks follow at once.
    items = [...items.slice(0, -1), agent("a2", "done", false), user("u3", "third question")];
    await show(items);
    expect(labels()).toEqual(["Go to your message 1: first question", "Go to your message 2: second question", "Go to your message 3: third question"]);
    items = items.slice(0, -1);
    await show(items);
    expect(labels()).toEqual(["Go to your message 1: first question", "Go to your message 2: second question"]);
    items = [items[0]!, items[1]!, user("u2", "second question, edited"), ...items.slice(3)];
    await show(items);
    expect(labels()).toEqual(["Go to your message 1: first question", "Go to your message 2: second question, edited"]);
    await act(async () => root.unmount());
    host.remove();
  });
});

describe("following the end of the conversation", () => {
  it("is left only when the person scrolls up, not when the list moves up by itself", async () => {
    const host = document.createElement("div");
    document.body.append(host);
    const root = createRoot(host);
    const items = [user("u1", "first question"), agent("a1", "an answer", false), user("u2", "hold")];
    await act(async () => root.render(<MessageList items={items} label="Conversation" />));
    const log = host.querySelector<HTMLElement>("[role=log]")!;
    // A list laid out as a browser lays it out: the position kept within what can be scrolled.
    let height = 2000;
    let top = 0;
    const view = 500;
    Object.defineProperty(log, "scrollHeight", { configurable: true, get: () => height });
    Object.defineProperty(log, "clientHeight", { configurable: true, get: () => view });
    Object.defineProperty(log, "scrollTop", { configurable: true, get: () => top, set: (v: number) => (top = Math.max(0, Math.min(v, height - view))) });
    const scrolled = (to: number) => act(async () => {
      top = to;
      log.dispatchEvent(new Event("scroll"));
    });
    const jump = () => [...host.querySelectorAll("button")].some((b) => b.textContent?.startsWith("Jump to the end"));
    await scrolled(height - view);
    expect(jump()).toBe(false);

    // Rows below taken away, then the next ones grown in before the scroll
    // was reported: higher up, and far from the end, without the person.
    height = 2600;
    await scrolled(1200);
    expect(jump()).toBe(false);

    // The person's wheel: the end is left and the jump offered.
    await scrolled(height - view);
    log.dispatchEvent(new Event("wheel"));
    await scrolled(900);
    expect(jump()).toBe(true);
    await act(async () => root.unmount());
    host.remove();
  });
});
