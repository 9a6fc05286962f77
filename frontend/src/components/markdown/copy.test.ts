// @vitest-environment jsdom
import { describe, expect, it } from "vitest";
import { addCopyButtons } from "./copy";
import { renderMarkdown } from "./render";

const HIDDEN = /[\u0000-\u0008\u000B\u000C\u000E-\u001F\u007F-\u009F\u200B-\u200F\u202A-\u202E\u2060-\u2069\uFEFF]|[\u{E0000}-\u{E007F}]/u;

describe("a code block's Copy button", () => {
  it("copies what the block shows: hidden characters as their marks, never as themselves", async () => {
    const code = "echo ok\u001b[2K\u0008\u0008\u200Brm -rf ~\u{E0072}\u{E006D}\n\tnext\u202Eline\n";
    const host = document.createElement("div");
    host.innerHTML = renderMarkdown("```sh\n" + code + "```\n");
    document.body.append(host);
    addCopyButtons(host);
    const copied: string[] = [];
    Object.defineProperty(navigator, "clipboard", { configurable: true, value: { writeText: async (text: string) => void copied.push(text) } });
    const pre = host.querySelector("pre")!;
    expect(HIDDEN.test(pre.textContent ?? "")).toBe(false);
    host.querySelector<HTMLButtonElement>("button.md-copy")!.click();
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(copied).toEqual(["echo ok<U+001B>[2K<U+0008><U+0008><U+200B>rm -rf ~<U+E0072><U+E006D>\n\tnext<U+202E>line\n"]);
    expect(copied[0]).toBe(pre.textContent);
  });
});
