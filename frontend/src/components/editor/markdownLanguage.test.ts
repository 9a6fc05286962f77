import { TreeFragment } from "@lezer/common";
import { markdown } from "@codemirror/lang-markdown";
import { describe, expect, it } from "vitest";
import { markdownLanguage, PARAGRAPH_CHARS, PARAGRAPH_LINES } from "./markdownLanguage";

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

const lines = (text: string) => text.split("\n").length;
const prose = "Some *emphasis*, a `code span` and a [link](https://example.com/page) in a line of prose.\n";

describe("markdown in the editor", () => {
  it("parses ordinary documents exactly as the default parser", () => {
    const wrapped = Array.from({ length: PARAGRAPH_LINES - 1 }, (_, i) => `line ${i} of a long paragraph with *emphasis* and a [link](https://example.com/${i})`).join("\n");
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
    // Lines that could begin something else were a paragraph cut there (an
    // indented one is not even looked at, so pieces run a little longer).
    const odd = ["    indented four spaces\n", "2. not a list inside a paragraph\n", "=== not a heading underline\n"];
    let text = "";
    for (let i = 0; text.length < 390_000; i++) text += i % 2 === 1 ? odd[(i >> 1) % odd.length] : prose;
    const found = blocks(text);
    expect(found.length).toBeGreaterThan(30);
    for (const block of found) {
      expect(block.name).toBe("Paragraph");
      expect(lines(block.text)).toBeLessThanOrEqual(2 * PARAGRAPH_LINES);
      expect(block.text.startsWith("Some")).toBe(true);
    }
    // Nothing is lost between the pieces.
    expect(found.map((b) => b.text).join("\n")).toBe(text.trimEnd());
  });

  it("cuts a long paragraph where no line begins with a letter, and one of very long lines", () => {
    const star = "*starts with a star* and goes on for a while as a line of prose does\n";
    for (const block of blocks(star.repeat(10 * PARAGRAPH_LINES))) expect(lines(block.text)).toBeLessThanOrEqual(2 * PARAGRAPH_LINES + 1);
    const long = prose.trimEnd().repeat(40) + "\n";
    const found = blocks(long.repeat(Math.ceil(400_000 / long.length)));
    expect(found.length).toBeGreaterThan(5);
    for (const block of found) expect(block.text.length).toBeLessThan(PARAGRAPH_CHARS + long.length);
  });

  // It counts what is read, not how long it takes: the limit only keeps a
  // hang from lasting, whatever else the machine is doing.
  it("re-reads one piece, not the whole paragraph, for each key typed into it", { timeout: 120_000 }, () => {
    const parser = markdownLanguage().language.parser as unknown as { parse: typeof bounded.parse; parseInline(text: string, offset: number): unknown };
    let read = 0;
    const parseInline = parser.parseInline.bind(parser);
    parser.parseInline = (text, offset) => {
      read += text.length;
      return parseInline(text, offset);
    };
    let text = prose.repeat(Math.floor(390_000 / prose.length));
    let tree = parser.parse(text);
    let fragments = TreeFragment.addTree(tree);
    let most = 0;
    // Keys typed at the end of the first line, as a person types there:
    // enough for the reused pieces to have been cut and joined many times.
    for (let at = prose.length - 1; at < prose.length + 60; at++) {
      text = text.slice(0, at) + "x" + text.slice(at);
      fragments = TreeFragment.applyChanges(fragments, [{ fromA: at, toA: at, fromB: at, toB: at + 1 }]);
      read = 0;
      tree = parser.parse(text, fragments);
      most = Math.max(most, read);
      fragments = TreeFragment.addTree(tree, fragments);
    }
    expect(most).toBeLessThan(2 * PARAGRAPH_LINES * prose.length);
  });
});
