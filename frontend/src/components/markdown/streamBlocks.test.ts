// @vitest-environment jsdom
import { describe, expect, it } from "vitest";
import { renderInlineMarkdown } from "./render";
import { PIECE, REACH, finalBlocks, openTail, piecesOf, splitStream, type StreamSplit } from "./streamBlocks";

// Feeds `text` in chunks of `step` characters, as a stream would.
function feed(text: string, step: number): StreamSplit {
  let split: StreamSplit | null = null;
  for (let at = step; at < text.length + step; at += step) split = splitStream(split, text.slice(0, Math.min(at, text.length)));
  return split!;
}

function whole(split: StreamSplit): string {
  return split.settled.join("") + split.pieces.join("") + openTail(split);
}

describe("splitStream", () => {
  it.each([
    ["paragraphs", "one\n\ntwo\n\nthree", ["one\n\n", "two\n\n"], "three"],
    ["a blank line in a fence does not settle", "a\n\n```js\nx\n\ny\n```\n\nb", ["a\n\n", "```js\nx\n\ny\n```\n\n"], "b"],
    ["tilde fences and a longer closing run", "~~~\nq\n\n~~~~\n\nz", ["~~~\nq\n\n~~~~\n\n"], "z"],
    ["an unclosed fence keeps its blank lines open", "```\na\n\nb", [], "```\na\n\nb"],
    ["several blank lines settle once", "a\n\n\n\nb", ["a\n\n", "\n\n"], "b"],
  ])("%s, whatever the chunk size", (_name, text, settled, tail) => {
    for (const step of [1, 3, 7, text.length]) {
      const split = feed(text, step);
      expect(split.settled).toEqual(settled);
      expect(openTail(split)).toBe(tail);
      expect(whole(split)).toBe(text);
    }
  });

  it("keeps what settled and scans only what arrived", () => {
    const a = splitStream(null, "one\n\ntw");
    const b = splitStream(a, "one\n\ntwo");
    expect(b.settled).toBe(a.settled);
    expect(splitStream(b, "one\n\ntwo")).toBe(b);
  });

  it("starts over when the text is not an extension", () => {
    const a = splitStream(null, "one\n\ntwo");
    expect(splitStream(a, "other").settled).toEqual([]);
    expect(openTail(splitStream(a, "other"))).toBe("other");
  });

  it("cuts a long paragraph into pieces at whitespace and loses nothing", () => {
    const words = Array.from({ length: 6000 }, (_, n) => `w${n} `).join("");
    const split = feed(words, 97);
    expect(split.pieces.length).toBeGreaterThan(3);
    for (const piece of split.pieces) {
      expect(piece.length).toBeGreaterThanOrEqual(PIECE);
      expect(piece.endsWith(" ")).toBe(true);
    }
    expect(openTail(split).length).toBeLessThanOrEqual(PIECE + 8);
    expect(whole(split)).toBe(words);
    // A blank line settles the long block whole, pieces and all.
    const after = splitStream(split, words + "\n\nnext");
    expect(after.settled).toEqual([words + "\n\n"]);
    expect(after.pieces).toEqual([]);
    expect(openTail(after)).toBe("next");
  });

  it("gives a complete text's blocks with the open one whole", () => {
    const words = Array.from({ length: 6000 }, (_, n) => `w${n} `).join("");
    const text = "# Title\n\n```js\nx\n\ny\n```\n\n" + words;
    const blocks = finalBlocks(feed(text, 97));
    expect(blocks.map((b) => b.text)).toEqual(["# Title\n\n", "```js\nx\n\ny\n```\n\n", words]);
    expect(blocks.map((b) => b.at)).toEqual([0, 9, 25]);
    expect(finalBlocks(splitStream(null, "a\n\n")).map((b) => b.text)).toEqual(["a\n\n"]);
  });
});

// Filler words up to `size` characters.
const filler = (size: number, tag = "f") => Array.from({ length: Math.ceil(size / 3) }, (_, n) => `${tag}${n % 1000} `).join("").slice(0, size).replace(/\S*$/, "");

describe("a long paragraph's pieces", () => {
  // Each construct sits where a cut by size alone would fall.
  const at = PIECE - 10;
  const constructs: [string, string][] = [
    ["a code span", "`one two three four`"],
    ["a link", "[the link text with words](https://example.com/a_b \"a title\")"],
    ["emphasis", "*several words in emphasis*"],
    ["strong with nested emphasis", "**bold *nested words* here**"],
    ["strike-through", "~~struck out words~~"],
    ["inline math", "$a + b = c$"],
    ["an escaped mark", "\\*not emphasis but words *real emphasis*"],
    ["a hard line break", "end of line  \nnext line words"],
  ];
  it.each(constructs)("keep %s whole and render as the paragraph does", (_name, construct) => {
    const text = filler(at) + " " + construct + " " + filler(3 * PIECE, "g") + " " + construct + " " + filler(2 * PIECE, "h");
    for (const step of [13, 501]) {
      const blocks = finalBlocks(feed(text, step));
      expect(blocks).toHaveLength(1);
      const pieces = piecesOf(blocks[0]!);
      expect(pieces.length).toBeGreaterThan(2);
      expect(pieces.map(([, p]) => p).join("")).toBe(text);
      expect(pieces.map(([, p]) => renderInlineMarkdown(p)).join("")).toBe(renderInlineMarkdown(text));
    }
  });

  it("cut again past a mark that never closes", () => {
    const text = "costs $5 " + filler(REACH + 3 * PIECE);
    const pieces = piecesOf(finalBlocks(feed(text, 101))[0]!);
    expect(pieces.length).toBeGreaterThan(1);
    expect(pieces[0]![1].length).toBeGreaterThan(REACH);
    expect(pieces.map(([, p]) => p).join("")).toBe(text);
  });

  // A block that is not one paragraph is rendered whole.
  it.each([
    ["a list after a line", filler(3 * PIECE) + "\n- item"],
    ["a heading line", filler(3 * PIECE) + "\n# Heading"],
    ["a table", "a | b\n--|--\n" + filler(3 * PIECE)],
    ["an indented first line", "    " + filler(3 * PIECE)],
    ["a setext underline", filler(3 * PIECE) + "\n---"],
    ["a bar far into one long line", filler(3 * PIECE) + " x | y"],
  ])("render %s whole", (_name, text) => {
    const blocks = finalBlocks(feed(text, 97));
    expect(blocks).toHaveLength(1);
    expect(blocks[0]!.cuts).toBeNull();
    expect(blocks[0]!.text).toBe(text);
  });

  it("keep a settled long paragraph's pieces", () => {
    const long = filler(3 * PIECE);
    const blocks = finalBlocks(feed(long + "\n\nafter", 89));
    expect(blocks.map((b) => b.text)).toEqual([long + "\n\n", "after"]);
    expect(blocks[0]!.cuts!.length).toBeGreaterThan(2);
    expect(blocks[1]!.cuts).toBeNull();
  });
});
