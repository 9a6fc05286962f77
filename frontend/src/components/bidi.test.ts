import { describe, expect, it } from "vitest";
import { hasBidi, markBidi, showBidi } from "./bidi";

describe("direction overrides", () => {
  it("shows every override and isolate, and nothing else", () => {
    const all = "\u202A\u202B\u202C\u202D\u202E\u2066\u2067\u2068\u2069";
    expect(showBidi(`a${all}b`)).toBe("a<U+202A><U+202B><U+202C><U+202D><U+202E><U+2066><U+2067><U+2068><U+2069>b");
    // Marks of other kinds (left-to-right mark, zero-width joiner) and text in
    // right-to-left scripts are left alone.
    expect(showBidi("\u200E\u200D שלום مرحبا")).toBe("\u200E\u200D שלום مرحبا");
    expect(hasBidi("report\u202Edm.exe")).toBe(true);
  });

  it("turns a terminal's output into what it shows", () => {
    // The name as ls prints it, in the middle of colour sequences.
    expect(showBidi("\u001b[0mreport\u202Edm.exe\r\n")).toBe("\u001b[0mreport<U+202E>dm.exe\r\n");
  });

  it("marks escaped HTML without opening markup of its own", () => {
    expect(markBidi("a &lt;b\u202E")).toBe('a &lt;b<span class="bidi-mark" data-bidi="U+202E">&lt;U+202E&gt;</span>');
  });
});
