import { describe, expect, it } from "vitest";
import { withoutAnsi } from "./ansi";

describe("terminal output as plain text", () => {
  it.each([
    ["colours", "\u001b[2m2026-12-31T20:00:00Z\u001b[0m \u001b[33m WARN\u001b[0m codex_core: slow", "2026-12-31T20:00:00Z  WARN codex_core: slow"],
    ["bold and 256 colours", "\u001b[1;38;5;196merror\u001b[39;22m: gone", "error: gone"],
    ["a window title (OSC)", "\u001b]0;codex\u0007ready", "ready"],
    ["cursor moves and erases", "50%\u001b[2K\r\u001b[1A100%", "50%\r100%"],
    ["a one-byte CSI", "\u009b31mred\u009b0m", "red"],
    ["plain text stays", "no escapes [here] at all", "no escapes [here] at all"],
  ])("%s", (_what, text, plain) => {
    expect(withoutAnsi(text)).toBe(plain);
  });
});
