// @vitest-environment jsdom
import { languages } from "@codemirror/language-data";
import { describe, expect, it, vi } from "vitest";
import { parserFor } from "../diff/highlight";
import { highlightCode } from "../markdown/highlight";
import { parserForFile, parserForName } from "./languages";

describe("the languages code is coloured in", () => {
  it("loads a language once for the diffs and the messages alike", async () => {
    const python = languages.find((l) => l.name === "Python")!;
    const load = vi.spyOn(python, "load");
    const fromDiff = await parserFor("tools/run.py");
    const code = document.createElement("code");
    code.dataset.lang = "python";
    code.textContent = "def f():\n    return 'x'  # done";
    await highlightCode(code);
    expect(load).toHaveBeenCalledTimes(1);
    expect(fromDiff).not.toBeNull();
    expect(await parserForName("Python")).toBe(fromDiff);
    // Both coloured it: the message's keyword and comment are spans of their own.
    const spans = [...code.querySelectorAll("span")].map((s) => [s.textContent, s.className]);
    expect(spans).toContainEqual(["def", "tok-keyword"]);
    expect(spans).toContainEqual(["# done", "tok-comment"]);
    expect(code.textContent).toBe("def f():\n    return 'x'  # done");
    expect(fromDiff!("return 1").map(([from, to]) => "return 1".slice(from, to))).toContain("return");
  });

  it("knows no language for an unknown name or file", async () => {
    expect(await parserForFile("notes/README.unknownext")).toBeNull();
    expect(await parserForName("no-such-language")).toBeNull();
    const code = document.createElement("code");
    code.dataset.lang = "no-such-language";
    code.textContent = "plain <b>text</b>";
    await highlightCode(code);
    expect(code.innerHTML).toBe("plain &lt;b&gt;text&lt;/b&gt;");
  });
});
