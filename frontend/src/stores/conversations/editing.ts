// The composer's writing helpers, as the settings switch them: code fences
// opened by "```" and Space or Enter, a selection wrapped in backticks,
// pasted code wrapped in a fence (with its language guessed when tags are
// on), and lists continued on a new line. Pure: each helper takes the text
// and the selection and answers the edited text and where the caret goes,
// or null when it leaves the key to the box.

export interface EditorOptions {
  fenceOnSpace: boolean;
  fenceOnEnter: boolean;
  languageTags: boolean;
  wrapSelection: boolean;
  pasteMultiline: boolean;
  pasteCodeLike: boolean;
  listContinuation: boolean;
}

export const EDITOR_PRESETS = ["default", "markdown", "plain"] as const;

// "default" follows each field; "markdown" turns every helper on, "plain"
// every one off.
export function editorOptions(settings: Record<string, unknown> | null | undefined): EditorOptions {
  const s = settings ?? {};
  const preset = s.composerEditorPreset;
  const on = (key: string) => (preset === "markdown" ? true : preset === "plain" ? false : s[key] === true);
  return {
    fenceOnSpace: on("composerFenceExpandOnSpace"),
    fenceOnEnter: on("composerFenceExpandOnEnter"),
    languageTags: on("composerFenceLanguageTags"),
    wrapSelection: on("composerFenceWrapSelection"),
    pasteMultiline: on("composerFenceAutoWrapPasteMultiline"),
    pasteCodeLike: on("composerFenceAutoWrapPasteCodeLike"),
    listContinuation: on("composerListContinuation"),
  };
}

export interface Edit {
  text: string;
  // The selection after the edit (equal for a caret).
  start: number;
  end: number;
}

const FENCE_OPEN = /^\s*```([\w+#.-]*)$/;
const LIST_ITEM = /^(\s*)([-*+]|(\d+)([.)]))\s+(\[[ xX]\]\s+)?(.*)$/;

function lineAt(text: string, at: number): { start: number; end: number; line: string } {
  const start = text.lastIndexOf("\n", at - 1) + 1;
  const next = text.indexOf("\n", at);
  const end = next < 0 ? text.length : next;
  return { start, end, line: text.slice(start, end) };
}

// Whether `at` lies inside a fence opened before it and not yet closed.
export function insideFence(text: string, at: number): boolean {
  let open = false;
  for (const line of text.slice(0, lineAt(text, at).start).split("\n")) if (/^\s*```/.test(line)) open = !open;
  return open;
}

// "```ts" typed at the end of a line, outside a fence: the fence opens
// with the caret on its empty first line and its closing line below.
function expandFence(text: string, start: number, end: number): Edit | null {
  if (start !== end) return null;
  const { start: from, end: to, line } = lineAt(text, start);
  if (to !== start || !FENCE_OPEN.test(line) || insideFence(text, from)) return null;
  const indent = /^\s*/.exec(line)![0];
  const head = text.slice(0, start);
  const inserted = `\n${indent}\n${indent}\`\`\``;
  const caret = head.length + 1 + indent.length;
  return { text: head + inserted + text.slice(start), start: caret, end: caret };
}

export function onSpace(text: string, start: number, end: number, o: EditorOptions): Edit | null {
  return o.fenceOnSpace ? expandFence(text, start, end) : null;
}

// Enter: an opening fence expands; a list item goes on with the next
// marker, and an empty item ends the list. `newline` tells whether this key
// makes a new line (rather than sending): only then does a list go on.
export function onEnter(text: string, start: number, end: number, o: EditorOptions, newline: boolean): Edit | null {
  if (o.fenceOnEnter) {
    const fence = expandFence(text, start, end);
    if (fence) return fence;
  }
  if (!o.listContinuation || !newline || start !== end) return null;
  const { start: from, end: to, line } = lineAt(text, start);
  if (to !== start || insideFence(text, from)) return null;
  const m = LIST_ITEM.exec(line);
  if (!m) return null;
  const [, indent = "", bullet = "", number, close, box, rest = ""] = m;
  if (!rest.trim()) {
    // An empty item: the marker goes and the list ends there.
    return { text: text.slice(0, from) + text.slice(to), start: from, end: from };
  }
  const marker = number !== undefined ? `${Number(number) + 1}${close}` : bullet;
  const inserted = `\n${indent}${marker} ${box ? "[ ] " : ""}`;
  const caret = start + inserted.length;
  return { text: text.slice(0, start) + inserted + text.slice(start), start: caret, end: caret };
}

// A backtick typed over a selection wraps it: inline for one line, a fence
// for several.
export function onBacktick(text: string, start: number, end: number, o: EditorOptions): Edit | null {
  if (!o.wrapSelection || start === end) return null;
  const selected = text.slice(start, end);
  if (!selected.includes("\n")) {
    const out = `${text.slice(0, start)}\`${selected}\`${text.slice(end)}`;
    return { text: out, start: start + 1, end: end + 1 };
  }
  return fenced(text, start, end, selected, o);
}

function fenced(text: string, start: number, end: number, body: string, o: EditorOptions): Edit {
  const before = text.slice(0, start);
  const after = text.slice(end);
  const lang = o.languageTags ? guessLanguage(body) : "";
  const lead = before === "" || before.endsWith("\n") ? "" : "\n";
  // The caret ends below the fence, so what is typed next is outside it.
  const trail = after.startsWith("\n") ? "" : "\n";
  const core = body.replace(/\n+$/, "");
  const block = `${lead}\`\`\`${lang}\n${core}\n\`\`\`${trail}`;
  const caret = before.length + block.length;
  return { text: before + block + after, start: caret, end: caret };
}

// Pasted text wrapped in a fence: any text of several lines, or text that
// reads as code, as the settings say; never inside a fence already.
export function onPaste(text: string, start: number, end: number, pasted: string, o: EditorOptions): Edit | null {
  const body = pasted.replace(/\r\n?/g, "\n");
  if (!body.trim() || /^\s*```/.test(body) || insideFence(text, start)) return null;
  const multiline = body.trim().includes("\n");
  if (!((o.pasteMultiline && multiline) || (o.pasteCodeLike && looksLikeCode(body)))) return null;
  return fenced(text, start, end, body, o);
}

const CODE_LINE = [
  /[;{}]\s*$/,
  /^\s*(import|export|from|def|class|function|fn|func|package|return|const|let|var|pub|use|#include|#!)\b/,
  /=>|->|::|\(\)\s*[{:]|^\s*(if|for|while)\s*\(.*\)\s*\{?\s*$/,
  /^\s*(<\/?[a-zA-Z][^>]*>)\s*$/,
  /^\s*[$#]\s+\S/,
  /^(\s{2,}|\t)\S/,
];

// Whether pasted text reads as code: most of its lines carry code's marks.
export function looksLikeCode(body: string): boolean {
  const lines = body.split("\n").filter((l) => l.trim() !== "");
  if (lines.length === 0) return false;
  const marked = lines.filter((l) => CODE_LINE.some((re) => re.test(l))).length;
  return lines.length === 1 ? marked === 1 && /[;{}()=<>$]/.test(lines[0]!) : marked * 2 >= lines.length;
}

// The fence's language tag for a block, or "" when nothing tells.
export function guessLanguage(body: string): string {
  const text = body.trim();
  if (/^[[{]/.test(text)) {
    try {
      JSON.parse(text);
      return "json";
    } catch {
      // not JSON after all
    }
  }
  const rules: [RegExp, string][] = [
    [/^\s*#include\s*[<"]/m, "cpp"],
    [/^\s*(fn\s+\w+|let\s+mut\s|use\s+\w+::)/m, "rust"],
    [/^\s*(package\s+\w+|func\s+\w+\()/m, "go"],
    [/^\s*(def\s+\w+\(|from\s+\w[\w.]*\s+import\s|import\s+\w+\s*$|print\()/m, "python"],
    [/(\binterface\s+\w+\s*\{|:\s*(string|number|boolean)\b|\bas\s+const\b)/m, "ts"],
    [/^\s*(const|let|var|function|import|export)\b|=>/m, "js"],
    [/^\s*(SELECT|INSERT|UPDATE|DELETE|CREATE\s+TABLE)\b/im, "sql"],
    [/^\s*<(!doctype|html|div|span|p|a)\b/im, "html"],
    [/^\s*(\$\s+)?(npm|npx|git|cd|ls|sudo|apt|make|cmake|echo|export)\s/m, "sh"],
  ];
  return rules.find(([re]) => re.test(text))?.[1] ?? "";
}
