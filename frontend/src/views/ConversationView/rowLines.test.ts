import { describe, expect, it } from "vitest";
import { textLines } from "./rowLines";

// The count from scratch: each of the first 200 lines takes a line of text
// per 110 characters, an empty one none, and a text at least one.
function counted(text: string): number {
  const n = text
    .split("\n")
    .slice(0, 200)
    .reduce((sum, line) => sum + Math.ceil(line.length / 110), 0);
  return Math.max(1, n);
}

const words = (n: number, from = 0) => Array.from({ length: n }, (_, k) => `w${from + k} `).join("");

describe("a row's lines counted as its text streams in", () => {
  it.each([
    ["one long line", Array.from({ length: 400 }, (_, k) => words(7, k * 7))],
    ["line breaks inside, at the start and at the end of pieces", ["ab\n", "\ncd", "e\nf\n\n", "x".repeat(250), "\n", "y".repeat(111), "\nz"]],
    ["more lines than are counted", Array.from({ length: 300 }, (_, k) => `line ${k} ${"x".repeat(k % 150)}\n`)],
    ["a text that ends mid-line, then breaks", ["x".repeat(109), "x", "x\n", "\n\n", "y".repeat(220)]],
  ])("matches the count from scratch at every step: %s", (_, pieces) => {
    let text = "";
    for (const piece of pieces) {
      text += piece;
      expect(textLines("a1", text)).toBe(counted(text));
    }
  });

  it("counts afresh a text that was replaced, not added to, and rows that take turns", () => {
    const long = `${"x".repeat(500)}\n${"y".repeat(500)}`;
    expect(textLines("a1", long)).toBe(10);
    // The same start and a longer text, other lines after it.
    const replaced = `${"x".repeat(200)}\n\n\n${"z".repeat(900)}`;
    expect(textLines("a1", replaced)).toBe(counted(replaced));
    expect(textLines("a1", "short")).toBe(1);
    // Two rows counted in turn each keep their own count.
    for (let n = 1; n < 30; n++) {
      const a = "a\n".repeat(n) + "x".repeat(n * 20);
      const u = "u".repeat(n * 37);
      expect(textLines("a2", a)).toBe(counted(a));
      expect(textLines("u1", u)).toBe(counted(u));
    }
  });
});
