import { markdown } from "@codemirror/lang-markdown";
import { describe, expect, it } from "vitest";
import { markdownLanguage, PARAGRAPH_PIECE } from "./markdownLanguage";

// The editor's markdown against the default set-up of the same language.
const plain = markdown().language.parser;
const bounded = markdownLanguage().language.parser;

// The top-level blocks of a parse: name and the text they cover.
function blocks(text: string) {
  const out: { name: string; text: string }[] = [];
  const top = bounded.parse(text).topNode;
  for (let child = top.firstChild; child; child = child.nextSibling) out.push({ name: child.name, text: text.slice(child.from, child.to) });
  return out;
}

describe("markdown in the editor", () => {
  it("parses ordinary documents exactly as the default parser", () => {
    const wrapped = Array.from({ length: 60 }, (_, i) => `line ${i} of a long paragraph with *emphasis* and a [link](https://example.com/${i})`).join("\n");
    expect(wrapped.length).toBeLessThan(PARAGRAPH_PIECE);
    const documents = [
      "# Title\n\nA paragraph with *emphasis*, `code` and a [link](https://example.com).\n",
      "Setext heading\n===\n\nAnother\n---\n",
      "- one\n- two\n  continued\n\n1. first\n2. second\n",
      "> quoted\nlazy continuation\n\n    indented code\n\n```ts\nconst x = 1;\n```\n",
      "*emphasis that runs\nacross lines* and [a link\nsplit over lines](https://example.com)\n",
      "[ref]: https://example.com\n\nUses [ref].\n",
      wrapped,
    ];
    for (const text of documents) expect(bounded.parse(text).toString(), text).toBe(plain.parse(text).toString());
  });

  it("reads a paragraph of hundreds of kilobytes in pieces, each starting at a line of prose", () => {
    const prose = "Some *emphasis*, a `code span` and a [link](https://example.com/page) in a line of prose.\n";
    // Lines that could begin something else were a paragraph not cut there.
    const odd = ["    indented four spaces\n", "2. not a list inside a paragraph\n", "=== not a heading underline\n"];
    let text = "";
    for (let i = 0; text.length < 390_000; i++) text += i % 2 === 1 ? odd[(i >> 1) % odd.length] : prose;
    const found = blocks(text);
    expect(found.length).toBeGreaterThan(30);
    for (const block of found) {
      expect(block.name).toBe("Paragraph");
      expect(block.text.length).toBeLessThan(PARAGRAPH_PIECE + prose.length * 2);
      expect(block.text.startsWith("Some")).toBe(true);
    }
    // Nothing is lost between the pieces.
    expect(found.map((b) => b.text).join("\n")).toBe(text.trimEnd());
  });

  it("cuts a long paragraph even where no line begins with a letter", () => {
    const line = "*starts with a star* and goes on for a while as a line of prose does\n";
    const found = blocks(line.repeat(Math.ceil(100_000 / line.length)));
    expect(found.length).toBeGreaterThan(4);
    for (const block of found) expect(block.text.length).toBeLessThanOrEqual(2 * PARAGRAPH_PIECE + line.length);
  });
});
