import { describe, expect, it } from "vitest";
import { itemsFromCodexThread, itemsFromTranscript } from "../../stores/conversations/history";
import { taskOutputPath } from "./TranscriptParts";

describe("the output file a tool call names", () => {
  it.each([
    ["Claude's background command", ["Command running in background with ID: b7f2. Output is being written to: /tmp/claude-0/-work-repo/tasks/b7f2.output"], "/tmp/claude-0/-work-repo/tasks/b7f2.output"],
    ["a task's answer with its file under a key", ['{\n  "status": "async_launched",\n  "output_file": "/tmp/claude-0/tasks/a1.output"\n}'], "/tmp/claude-0/tasks/a1.output"],
    ["the key in camel case, in the input", ["", '{"outputFile":"/work/repo/.cache/run.log"}'], "/work/repo/.cache/run.log"],
    ["a path that only mentions .output inside a word", ["see /tmp/x.outputs and file.output"], null],
    ["nothing named", ["Process exited with code 0"], null],
  ])("%s", (_name, texts, expected) => expect(taskOutputPath(...texts)).toBe(expected));
});

describe("a Claude transcript's held-back images", () => {
  it("stay with their message, each by its locator, and an image-only message is kept", () => {
    const locator = { sessionId: "s1", lineIndex: 4, blockIndex: 1, messageId: "u1", mediaType: "image/png" };
    const items = itemsFromTranscript(
      {
        messages: [
          { id: "u1", role: "user", text: "", kind: "message", deferredImages: [{ locator, mediaType: "image/png", estimatedByteSize: 310000, reason: "large-inline-image" }] },
          { id: "u2", role: "user", text: "and this", kind: "message", deferredImages: [{ locator: { blockIndex: 0 }, mediaType: "image/png" }] },
        ],
      },
      "claude",
    );
    expect(items).toEqual([
      { kind: "user", id: "u1", text: "", images: [], deferred: [{ locator, mediaType: "image/png", size: 310000 }] },
      { kind: "user", id: "u2", text: "and this", images: [] },
    ]);
  });
});

describe("a Codex thread read back", () => {
  it("keeps its review, what it reviewed and what it found", () => {
    const items = itemsFromCodexThread({
      result: { thread: { turns: [{ items: [{ type: "enteredReviewMode", id: "r1", review: "current changes" }, { type: "exitedReviewMode", id: "r2", review: "- a finding" }] }] } },
    });
    expect(items).toEqual([
      { kind: "review", id: "r1", phase: "entered", text: "current changes" },
      { kind: "review", id: "r2", phase: "exited", text: "- a finding" },
    ]);
  });
});
