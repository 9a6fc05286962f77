import { describe, expect, it } from "vitest";
import { itemsFromCodexThread, itemsFromTranscript } from "../../stores/conversations/pastSessions";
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

describe("a Claude transcript read back as it was shown live", () => {
  // The loader's messages for a turn in the default mode: a command Claude
  // was refused, a file it was refused and the person then approved (this
  // program wrote it and told the resumed Claude), and a read that ran.
  const refusal = (tool: string) => `Claude requested permissions to use ${tool}, but you haven't granted it yet.`;
  const transcript = {
    messages: [
      { id: "u1", role: "user", text: "list the folder into listing.txt, then write NOTES.md", kind: "message" },
      { id: "toolu_1", role: "assistant", text: '{\n  "command": "ls -la > listing.txt"\n}', kind: "tool", toolType: "Bash", title: "Bash", toolInput: { command: "ls -la > listing.txt" } },
      { id: "toolu_1-result", role: "assistant", text: refusal("Bash"), kind: "tool", toolType: "error", title: "Error" },
      { id: "toolu_2", role: "assistant", text: "", kind: "tool", toolType: "Write", title: "Write", toolInput: { file_path: "/work/repo/NOTES.md", content: "# Notes\nfirst" } },
      { id: "toolu_2-result", role: "assistant", text: refusal("Write"), kind: "tool", toolType: "error", title: "Error" },
      { id: "u2-approval-0", role: "system", text: "Approved and wrote NOTES.md", kind: "tool", toolType: "approval", title: "Approved and wrote NOTES.md", toolInput: { kind: "add", path: "NOTES.md" }, status: "completed" },
      { id: "toolu_3", role: "assistant", text: "", kind: "tool", toolType: "Read", title: "Read", toolInput: { file_path: "/work/repo/a.txt" } },
      { id: "toolu_3-result", role: "assistant", text: "one", kind: "tool", toolType: "result", title: "Result" },
      { id: "a1", role: "assistant", text: "Done.", kind: "message" },
    ],
  };

  it("shows each tool once, with its outcome", () => {
    const items = itemsFromTranscript(transcript, "claude");
    expect(items.map((i) => [i.kind, "status" in i ? i.status : null])).toEqual([
      ["user", null],
      ["command", "failed"],
      ["blocked", null],
      ["fileChange", "completed"],
      ["tool", "completed"],
      ["agent", null],
    ]);
    expect(items[1]).toMatchObject({ command: "ls -la > listing.txt", output: refusal("Bash") });
    expect(items[2]).toMatchObject({ kind: "blocked", what: "command", reason: refusal("Bash"), itemId: "toolu_1" });
    expect(items[3]).toMatchObject({ changes: [{ path: "/work/repo/NOTES.md", kind: "add", diff: "+# Notes\n+first" }], output: "Approved and wrote NOTES.md" });
    expect(items[4]).toMatchObject({ name: "Read", output: "one" });
  });

  // A command this program can carry out itself (one file made or removed)
  // was asked about live, as a change is; the person's answer is on its card.
  const asked = (command: string, answer: { text: string; status: string; path?: string }) => ({
    messages: [
      { id: "toolu_5", role: "assistant", text: "", kind: "tool", toolType: "Bash", title: "Bash", toolInput: { command } },
      { id: "toolu_5-result", role: "assistant", text: `Running ${command} needs approval.`, kind: "tool", toolType: "error", title: "Error" },
      { id: "u5-approval-0", role: "system", text: answer.text, kind: "tool", toolType: "approval", title: answer.text, toolInput: answer.path ? { path: answer.path, kind: "add" } : {}, status: answer.status },
      { id: "a5", role: "assistant", text: "Done.", kind: "message" },
    ],
  });
  it.each([
    ["declined", "touch made.txt", { text: "File change was declined in the approval dialog.", status: "failed" }, [["command", "declined", ""], ["agent", null, null]]],
    ["approved", "touch made.txt", { text: "Approved and created made.txt", status: "completed", path: "made.txt" }, [["command", "completed", "Approved and created made.txt"], ["agent", null, null]]],
    [
      "a command that is no single-file operation stays refused, and the answer of another question its own card",
      "echo x > made.txt",
      { text: "File change was declined in the approval dialog.", status: "failed" },
      [["command", "failed", "Running echo x > made.txt needs approval."], ["blocked", null, null], ["tool", "failed", "File change was declined in the approval dialog."], ["agent", null, null]],
    ],
  ])("a command asked about and %s reads as it did live", (_name, command, answer, expected) => {
    const items = itemsFromTranscript(asked(command, answer), "claude");
    expect(items.map((i) => [i.kind, "status" in i ? i.status : null, "output" in i ? i.output : null])).toEqual(expected);
  });

  it("keeps a declined change declined, with what the person answered", () => {
    const items = itemsFromTranscript(
      { messages: [transcript.messages[3], transcript.messages[4], { id: "u6-approval-0", role: "system", text: "File change was declined in the approval dialog.", kind: "tool", toolType: "approval", title: "x", toolInput: {}, status: "failed" }] },
      "claude",
    );
    expect(items.map((i) => [i.kind, "status" in i ? i.status : null])).toEqual([["fileChange", "declined"]]);
  });

  it("keeps a refused change declined when no approval follows, and a lone result as its own card", () => {
    const items = itemsFromTranscript({ messages: [transcript.messages[3], transcript.messages[4], { id: "x-result", role: "assistant", text: "stray", kind: "tool", toolType: "result", title: "Result" }] }, "claude");
    expect(items.map((i) => [i.kind, "status" in i ? i.status : null])).toEqual([
      ["fileChange", "declined"],
      ["tool", "completed"],
    ]);
  });
});
