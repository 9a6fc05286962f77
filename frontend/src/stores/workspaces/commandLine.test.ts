import { describe, expect, it } from "vitest";
import { splitCommandLine } from "./commandLine";

describe("a command line split into a program's arguments", () => {
  it.each([
    ["git status", ["git", "status"]],
    ["  npm   run  build ", ["npm", "run", "build"]],
    [`echo "two words" 'and $HOME'`, ["echo", "two words", "and $HOME"]],
    [`printf a\\ b ""`, ["printf", "a b", ""]],
    [`say "a \\"quote\\""`, ["say", 'a "quote"']],
    ["", []],
  ])("%s", (line, words) => {
    expect(splitCommandLine(line)).toEqual(words);
  });
  it("refuses an unclosed quote", () => {
    expect(splitCommandLine(`echo "open`)).toBeNull();
  });
});
