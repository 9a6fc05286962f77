import { describe, expect, it } from "vitest";
import claudeAccess from "./fixtures/claude-access.json";
import { readOnlyRefusal } from "./readOnly";
import { applyEvents, emptyView, type ThreadItem } from "./reducer";

// What claude 2.1 answered the model in its plan mode (the page's Read only).
const WRITE = "Cannot write to /tmp/flow/proj/notes.txt while in plan mode.";
const BASH =
  "Auto mode is unavailable: its safety check does not run for this session, so Bash was not run. Other actions that need the check will be denied too, and retrying won't help. Finish what you can without them, then tell the user what is blocked and that they can switch to another permission mode.";

const command: ThreadItem = { kind: "command", id: "t1", command: "touch made.txt", cwd: "", output: "", status: "failed", exitCode: null };
const change: ThreadItem = { kind: "fileChange", id: "t2", changes: [{ path: "/tmp/flow/proj/other.txt", kind: "add", diff: "" }], output: "", status: "failed" };
const tool: ThreadItem = { kind: "tool", id: "t3", name: "NotebookEdit", input: "", output: "", status: "failed" };

describe("Claude's Read only refusals, in the person's terms", () => {
  it.each([
    ["a write, its card known", WRITE, change, { what: "write", target: "/tmp/flow/proj/notes.txt" }],
    ["a write, no card", WRITE, undefined, { what: "write", target: "/tmp/flow/proj/notes.txt" }],
    ["an edit of a file", "Cannot edit src/a.ts while in plan mode", undefined, { what: "write", target: "src/a.ts" }],
    ["a command, its card known", BASH, command, { what: "command", target: "touch made.txt" }],
    ["a command, no card", BASH, undefined, { what: "command", target: "" }],
    ["another tool", "NotebookEdit is not available while in plan mode.", tool, { what: "other", target: "NotebookEdit" }],
  ] as const)("%s", (_name, text, card, expected) => {
    expect(readOnlyRefusal(text, card)).toEqual(expected);
  });

  // Other failures keep their own handling: Ask first's refusals, a command
  // that failed by itself, a sandbox's words.
  it.each([
    "Output redirection to '/w/out.txt' needs approval. The path is inside the working directories for this session.",
    "Exit code 1\nls: cannot access 'nope': No such file or directory",
    "Permission denied",
    "The plan mode file was written.",
    "",
  ])("%j is no Read only refusal", (text) => {
    expect(readOnlyRefusal(text, command)).toBeNull();
  });

  it("a recorded Read only turn shows the refusal in words and no red text", () => {
    const view = applyEvents(emptyView(), (claudeAccess as { events: unknown[] }).events, "claude");
    const refused = view.items.filter((i) => i.kind === "readOnly");
    expect(refused).toEqual([expect.objectContaining({ what: "command", target: "echo read-only > claude-read-only.txt", itemId: "toolu_loop_3", reason: expect.stringMatching(/so Bash was not run/) })]);
    expect(view.items.filter((i) => i.kind === "notice" && i.level === "error" && /was not run/.test(i.text))).toEqual([]);
    expect(view.items.find((i) => i.id === "toolu_loop_3")).toMatchObject({ kind: "command", status: "failed" });
  });
});
