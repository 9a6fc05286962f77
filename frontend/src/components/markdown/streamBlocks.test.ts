import { describe, expect, it } from "vitest";
import { PIECE, finalBlocks, openTail, splitStream, type StreamSplit } from "./streamBlocks";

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
    expect(blocks).toEqual(["# Title\n\n", "```js\nx\n\ny\n```\n\n", words]);
    expect(finalBlocks(splitStream(null, "a\n\n"))).toEqual(["a\n\n"]);
  });
});
