// @vitest-environment jsdom
import { act } from "react";
import { createRoot } from "react-dom/client";
import { describe, expect, it } from "vitest";
import { Markdown } from "./Markdown";
import { renderMarkdown } from "./render";
import { PIECE } from "./streamBlocks";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const words = (size: number, tag: string) => Array.from({ length: Math.ceil(size / 3) }, (_, n) => `${tag}${n} `).join("").slice(0, size).replace(/\S*$/, "");

// A long message: a heading, a long paragraph with inline marks near where
// pieces are cut, a code fence longer than a piece, and a closing paragraph.
const fence = Array.from({ length: 700 }, (_, n) => `  let v${n} = call(${n}); // step ${n}`).join("\n") + "\n";
const paragraph =
  words(PIECE - 12, "a") + " **bold words `with code` across** " + words(PIECE, "b") + " [a link](https://example.com/x) *emphasised words here* " + words(2 * PIECE, "c");
const message = `# Title\n\n${paragraph}\n\n\`\`\`js\n${fence}\`\`\`\n\nThe end, with \`code\`.`;

const squash = (text: string | null) => (text ?? "").replace(/\s+/g, " ").trim();

function shown(root: HTMLElement) {
  const copy = root.cloneNode(true) as HTMLElement;
  copy.querySelectorAll(".md-copy").forEach((b) => b.remove());
  const kinds = (sel: string) => [...copy.querySelectorAll(sel)].map((n) => squash(n.textContent));
  return { text: squash(copy.textContent), strong: kinds("strong"), em: kinds("em"), links: kinds("a"), code: kinds("code"), headings: kinds("h1") };
}

describe("a long message rendered in pieces", () => {
  it("shows the whole text in order, streamed and complete, as one render of it would", async () => {
    const host = document.createElement("div");
    document.body.append(host);
    const root = createRoot(host);
    // Streamed in deltas, then complete.
    for (let at = 0; at < message.length; at += 1500) {
      await act(async () => root.render(<Markdown text={message.slice(0, at + 1500)} streaming />));
    }
    // While it streams, every piece shows, plain or rendered, in order.
    const streamed = squash(host.textContent);
    const order = [words(PIECE - 12, "a"), words(PIECE, "b"), words(2 * PIECE, "c"), "let v699 = call(699);", "The end, with"].map((part) => streamed.indexOf(squash(part)));
    expect(order.every((at, i) => at >= 0 && (i === 0 || at > order[i - 1]!))).toBe(true);
    await act(async () => root.render(<Markdown text={message} streaming={false} />));
    // The pieces render a slice at a time.
    for (let turn = 0; turn < 100 && host.querySelector(".md-piece"); turn++) await act(() => new Promise((resolve) => setTimeout(resolve, 5)));
    expect(host.querySelector(".md-piece")).toBeNull();
    expect(host.querySelectorAll(".md-part").length).toBeGreaterThan(2);

    const whole = document.createElement("div");
    whole.innerHTML = renderMarkdown(message);
    const ours = shown(host);
    const theirs = shown(whole);
    expect(ours.text).toBe(theirs.text);
    expect(ours.strong).toEqual(theirs.strong);
    expect(ours.em).toEqual(theirs.em);
    expect(ours.links).toEqual(theirs.links);
    expect(ours.code).toEqual(theirs.code);
    expect(ours.headings).toEqual(["Title"]);
    // The fence spanned several pieces while it streamed: it is one block.
    const pre = host.querySelectorAll("pre");
    expect(pre).toHaveLength(1);
    expect(pre[0]!.textContent).toBe(fence);
    await act(async () => root.unmount());
    host.remove();
  });
});
