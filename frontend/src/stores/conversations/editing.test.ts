import { describe, expect, it } from "vitest";
import { editorOptions, onBacktick, onEnter, onPaste, onSpace, type Edit, type EditorOptions } from "./editing";

const ALL: EditorOptions = editorOptions({ composerEditorPreset: "markdown" });
const NONE: EditorOptions = editorOptions({ composerEditorPreset: "plain" });

// "|" marks the caret, "«" and "»" a selection.
function at(marked: string): { text: string; start: number; end: number } {
  if (marked.includes("«")) {
    const start = marked.indexOf("«");
    const end = marked.indexOf("»") - 1;
    return { text: marked.replace("«", "").replace("»", ""), start, end };
  }
  const caret = marked.indexOf("|");
  return { text: marked.replace("|", ""), start: caret, end: caret };
}
function shown(edit: Edit | null): string | null {
  if (!edit) return null;
  return edit.start === edit.end ? edit.text.slice(0, edit.start) + "|" + edit.text.slice(edit.start) : edit.text;
}

describe("the composer's writing helpers", () => {
  it("the preset decides over the fields; the default one follows them", () => {
    expect(editorOptions({ composerEditorPreset: "default", composerListContinuation: true })).toMatchObject({ listContinuation: true, fenceOnSpace: false });
    expect(editorOptions({ composerEditorPreset: "plain", composerListContinuation: true }).listContinuation).toBe(false);
    expect(Object.values(editorOptions({ composerEditorPreset: "markdown" })).every(Boolean)).toBe(true);
    expect(Object.values(editorOptions(null)).some(Boolean)).toBe(false);
  });

  it.each([
    ["Space after an opening fence opens it", "say\n```ts|", (t: string, s: number, e: number) => onSpace(t, s, e, ALL), "say\n```ts\n|\n```"],
    ["Enter after an opening fence opens it", "```|", (t: string, s: number, e: number) => onEnter(t, s, e, ALL, false), "```\n|\n```"],
    ["a closing fence stays a line of its own", "```\nx\n```|", (t: string, s: number, e: number) => onEnter(t, s, e, ALL, true), null],
    ["nothing when the helper is off", "```ts|", (t: string, s: number, e: number) => onSpace(t, s, e, NONE), null],
    ["a list goes on with its marker", "- one|", (t: string, s: number, e: number) => onEnter(t, s, e, ALL, true), "- one\n- |"],
    ["a numbered list counts on, indent and close kept", "  9) nine|", (t: string, s: number, e: number) => onEnter(t, s, e, ALL, true), "  9) nine\n  10) |"],
    ["a task list starts the next item unticked", "- [x] done|", (t: string, s: number, e: number) => onEnter(t, s, e, ALL, true), "- [x] done\n- [ ] |"],
    ["an empty item ends the list", "- one\n- |", (t: string, s: number, e: number) => onEnter(t, s, e, ALL, true), "- one\n|"],
    ["the send key does not continue a list", "- one|", (t: string, s: number, e: number) => onEnter(t, s, e, ALL, false), null],
    ["a list inside a fence is code, left alone", "```\n- one|", (t: string, s: number, e: number) => onEnter(t, s, e, ALL, true), null],
    ["a backtick wraps a one-line selection", "run «ls -la» now", (t: string, s: number, e: number) => onBacktick(t, s, e, ALL), "run `ls -la` now"],
    ["a backtick wraps lines in a fence on lines of their own", "see «a;\nb;» ok", (t: string, s: number, e: number) => onBacktick(t, s, e, ALL), "see \n```\na;\nb;\n```\n| ok"],
  ])("%s", (_name, marked, act, expected) => {
    const { text, start, end } = at(marked);
    expect(shown(act(text, start, end))).toBe(expected);
  });

  it.each([
    ["lines of prose, multiline on", "first line\nsecond line", { ...NONE, pasteMultiline: true }, "see:\n```\nfirst line\nsecond line\n```\n|"],
    ["lines of prose, only code-like on", "first line\nsecond line", { ...NONE, pasteCodeLike: true }, null],
    ["one line of code, code-like on, tagged", "const x = () => 1;", { ...NONE, pasteCodeLike: true, languageTags: true }, "see:\n```js\nconst x = () => 1;\n```\n|"],
    ["JSON is tagged json", '{"a": [1, 2]}', { ...NONE, pasteCodeLike: true, languageTags: true }, 'see:\n```json\n{"a": [1, 2]}\n```\n|'],
    ["a plain word is never code", "hello", { ...ALL }, null],
    ["pasted text already fenced stays as it is", "```\nx\n```", { ...ALL }, null],
  ])("a paste: %s", (_name, pasted, options, expected) => {
    expect(shown(onPaste("see:\n", 5, 5, pasted, options as EditorOptions))).toBe(expected);
  });

  it("a paste inside an open fence is not wrapped again", () => {
    expect(onPaste("```\n", 4, 4, "a;\nb;", ALL)).toBeNull();
  });
});
