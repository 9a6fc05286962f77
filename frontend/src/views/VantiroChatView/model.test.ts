import { describe, expect, it } from "vitest";
import { applyStreamEvent, contextPrompt, MAX_CONTEXT_CHARS, readConnection, readThreads, type ChatTurn } from "./model";

describe("the chat", () => {
  it("adds a stream's pieces to the answer being written, and only to it", () => {
    let turns: ChatTurn[] = [
      { role: "user", content: "hi" },
      { role: "assistant", content: "" },
    ];
    for (const [kind, text] of [["reasoning", "think"], ["delta", "Hel"], ["delta", undefined], ["delta", "lo"], ["done", undefined]] as const)
      turns = applyStreamEvent(turns, kind, text);
    expect(turns[1]).toEqual({ role: "assistant", content: "Hello", reasoning: "think" });
    expect(applyStreamEvent(turns, "error", "refused")[1]).toMatchObject({ content: "Hello", error: "refused" });
    const asked: ChatTurn[] = [{ role: "user", content: "hi" }];
    expect(applyStreamEvent(asked, "delta", "x")).toBe(asked);
  });

  it("reads stored conversations and connections without trusting them", () => {
    expect(readThreads([{ id: "a", turns: [{ role: "user", content: "q" }, { role: "system", content: "x" }, { role: "assistant" }] }, { title: "no id" }, 3])).toEqual([
      { id: "a", title: "", turns: [{ role: "user", content: "q" }], updatedAt: 0 },
    ]);
    expect(readThreads("nope")).toEqual([]);
    expect(readConnection({ api: "bogus", maxTokens: -1, baseUrl: 5 })).toMatchObject({ api: "openai", maxTokens: 4096, baseUrl: "" });
  });

  it("offers mounted files as context up to a bound", () => {
    const big = "x".repeat(MAX_CONTEXT_CHARS);
    const prompt = contextPrompt("Be brief.", [
      { path: "f/a.ts", content: "const a = 1;" },
      { path: "f/b.txt", content: big },
      { path: "f/c.txt", content: "never" },
    ]);
    expect(prompt.startsWith("Be brief.\n\nFile f/a.ts:\n```\nconst a = 1;\n```")).toBe(true);
    expect(prompt).not.toContain("f/c.txt");
    expect(prompt.length).toBeLessThan(MAX_CONTEXT_CHARS + 200);
  });
});
