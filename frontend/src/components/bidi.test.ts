import { describe, expect, it } from "vitest";
import { hasBidi, markBidi, reveal, showBidi, showInTerminal } from "./bidi";

// [what another party wrote, as a name shows it, as a text shows it]
const CASES: [string, string, string][] = [
  // Direction controls: overrides, embeddings, isolates, and the marks.
  ["report\u202Edm.exe", "report<U+202E>dm.exe", "report<U+202E>dm.exe"],
  ["feat\u202Egnp.exe", "feat<U+202E>gnp.exe", "feat<U+202E>gnp.exe"],
  ["Eve \u202Eliam\u202C", "Eve <U+202E>liam<U+202C>", "Eve <U+202E>liam<U+202C>"],
  ["\u202A\u202B\u202D\u2066\u2067\u2068\u2069", "<U+202A><U+202B><U+202D><U+2066><U+2067><U+2068><U+2069>", "<U+202A><U+202B><U+202D><U+2066><U+2067><U+2068><U+2069>"],
  ["rlm\u200F-1.0\u200F-2", "rlm<U+200F>-1.0<U+200F>-2", "rlm<U+200F>-1.0<U+200F>-2"],
  ["alm\u061C-1\u200E", "alm<U+061C>-1<U+200E>", "alm<U+061C>-1<U+200E>"],
  // Invisible characters: two names that would read the same.
  ["pro\u200Bject", "pro<U+200B>ject", "pro<U+200B>ject"],
  ["pro\u200Dject", "pro<U+200D>ject", "pro<U+200D>ject"],
  ["\uFEFFbom\u2060\u00AD", "<U+FEFF>bom<U+2060><U+00AD>", "<U+FEFF>bom<U+2060><U+00AD>"],
  ["line\u2028para\u2029", "line<U+2028>para<U+2029>", "line<U+2028>para<U+2029>"],
  // Tag characters carry text nobody sees.
  ["tag\u{E0068}\u{E0069}", "tag<U+E0068><U+E0069>", "tag<U+E0068><U+E0069>"],
  // Control characters: BEL, ESC, backspace, DEL, C1.
  ["bell\u0007.txt", "bell<U+0007>.txt", "bell<U+0007>.txt"],
  ["esc\u001b[31m.txt", "esc<U+001B>[31m.txt", "esc<U+001B>[31m.txt"],
  ["rm\u0008\u007f\u0085\u009b", "rm<U+0008><U+007F><U+0085><U+009B>", "rm<U+0008><U+007F><U+0085><U+009B>"],
  // A name is one line: its tabs and line ends show; a text keeps them.
  ["two\nlines\tand\r", "two<U+000A>lines<U+0009>and<U+000D>", "two\nlines\tand\r"],
  // Left alone: scripts written right to left, joiners where a script or an
  // emoji joins, a flag's tags, and plain text.
  ["שלום مرحبا", "שלום مرحبا", "שלום مرحبا"],
  ["می\u200Cخواهم", "می\u200Cخواهم", "می\u200Cخواهم"],
  ["क्\u200Dष", "क्\u200Dष", "क्\u200Dष"],
  ["👩\u200D💻 👍🏽", "👩\u200D💻 👍🏽", "👩\u200D💻 👍🏽"],
  ["🏴\u{E0067}\u{E0062}\u{E0073}\u{E0063}\u{E0074}\u{E007F}", "🏴\u{E0067}\u{E0062}\u{E0073}\u{E0063}\u{E0074}\u{E007F}", "🏴\u{E0067}\u{E0062}\u{E0073}\u{E0063}\u{E0074}\u{E007F}"],
  ["café 日本 plain", "café 日本 plain", "café 日本 plain"],
];

describe("the one rule for names and texts another party chose", () => {
  it("marks every direction control, invisible and control character, and leaves the rest", () => {
    for (const [raw, asName, asText] of CASES) {
      expect([raw, reveal(raw, "name")]).toEqual([raw, asName]);
      expect([raw, showBidi(raw)]).toEqual([raw, asText]);
      expect(hasBidi(raw)).toBe(asText !== raw);
    }
  });

  it("leaves a terminal its control characters but marks the rest", () => {
    // The name as ls prints it, in the middle of colour sequences.
    expect(showInTerminal("\u001b[0mreport\u202Edm.exe \u200Bx\u0007\r\n")).toBe("\u001b[0mreport<U+202E>dm.exe <U+200B>x\u0007\r\n");
  });

  it("marks escaped HTML without opening markup of its own", () => {
    expect(markBidi("a &lt;b\u202E")).toBe('a &lt;b<span class="bidi-mark" data-bidi="U+202E">&lt;U+202E&gt;</span>');
    expect(markBidi("x\u200Fy")).toBe('x<span class="bidi-mark" data-bidi="U+200F">&lt;U+200F&gt;</span>y');
  });
});
