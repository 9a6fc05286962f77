import { describe, expect, it } from "vitest";
import { ExitMarkReader } from "./exitMark";

describe("ExitMarkReader", () => {
  it.each([
    ["one chunk", ["building\r\n[tolvex Run] __EXIT__:0\r\n"], 0],
    ["split in the name", ["ok\r\n[tolvex R", "un] __EXIT__:3\r\n$ "], 3],
    ["split in the digits", ["[tolvex Run] __EXIT__:1", "27\r\n"], 127],
    ["a negative status", ["[tolvex Run] __EXIT__:-1\n"], -1],
    // The typed command line is "/bin/sh <file>": the shell's echo never
    // carries the marker, and the script's own text is not printed.
    ["no line end yet", ["[tolvex Run] __EXIT__:2"], null],
    ["something else", ["echo __EXIT__:5\r\n"], null],
  ])("%s", (_name, chunks, expected) => {
    const reader = new ExitMarkReader();
    let code: number | null = null;
    for (const chunk of chunks) code = reader.feed("w1", chunk) ?? code;
    expect(code).toBe(expected);
  });

  it("keeps workspaces apart and reads each marker once", () => {
    const reader = new ExitMarkReader();
    expect(reader.feed("a", "[tolvex Run] __EX")).toBeNull();
    expect(reader.feed("b", "IT__:9\r\n")).toBeNull();
    expect(reader.feed("a", "IT__:4\r\n")).toBe(4);
    expect(reader.feed("a", "more output\r\n")).toBeNull();
  });
});
