// Unified diff text → rows the diff view paints: inline rows, side-by-side
// rows, word-level marks between a removed line and the added line that
// replaced it, and the cut of a very large diff. Pure, so it is tested alone.

export type LineKind = "context" | "add" | "del";

export interface DiffLine {
  kind: LineKind;
  oldNo: number | null;
  newNo: number | null;
  text: string;
  // Changed character ranges within `text` ([from, to) pairs), when the line
  // was paired with its counterpart.
  marks?: [number, number][];
}

export interface DiffHunk {
  header: string;
  oldStart: number;
  newStart: number;
  lines: DiffLine[];
}

export interface ParsedDiff {
  oldPath: string | null;
  newPath: string | null;
  hunks: DiffHunk[];
  binary: boolean;
  isNew: boolean;
  isDeleted: boolean;
  renamedFrom: string | null;
  oldMode: string | null;
  newMode: string | null;
  // The text ended with the native side's marker: the preview was cut.
  truncated: boolean;
  // Added lines hold merge-conflict markers.
  conflict: boolean;
  additions: number;
  deletions: number;
}

export const TRUNCATED_MARKER = "[diff truncated for performance]";

const HUNK = /^@@ -(\d+)(?:,(\d+))? \+(\d+)(?:,(\d+))? @@(.*)$/;

function stripPath(raw: string): string | null {
  const path = raw.trim().replace(/\t.*$/, "");
  if (path === "/dev/null") return null;
  if (path.startsWith('"') && path.endsWith('"')) return unquote(path.slice(1, -1));
  return path.replace(/^[ab]\//, "");
}

function unquote(text: string): string {
  // git quotes unusual paths C-style; octal escapes are UTF-8 bytes.
  const bytes: number[] = [];
  for (let i = 0; i < text.length; i++) {
    const c = text[i]!;
    if (c !== "\\") {
      bytes.push(...new TextEncoder().encode(c));
      continue;
    }
    const next = text[++i] ?? "";
    if (/[0-7]/.test(next)) {
      const oct = text.slice(i, i + 3);
      bytes.push(parseInt(oct, 8));
      i += 2;
    } else bytes.push(({ n: 10, t: 9, '"': 34, "\\": 92 } as Record<string, number>)[next] ?? next.charCodeAt(0));
  }
  return new TextDecoder().decode(new Uint8Array(bytes)).replace(/^[ab]\//, "");
}

function emptyDiff(): ParsedDiff {
  return {
    oldPath: null,
    newPath: null,
    hunks: [],
    binary: false,
    isNew: false,
    isDeleted: false,
    renamedFrom: null,
    oldMode: null,
    newMode: null,
    truncated: false,
    conflict: false,
    additions: 0,
    deletions: 0,
  };
}

const CONFLICT = /^(<{7}|={7}|>{7})( |$)/;

// Every file of a unified diff text, in order. Text before the first file
// header (a bare hunk list) counts as one file.
export function parseUnifiedDiff(text: string): ParsedDiff[] {
  const files: ParsedDiff[] = [];
  let file: ParsedDiff | null = null;
  let hunk: DiffHunk | null = null;
  let oldNo = 0;
  let newNo = 0;
  const start = () => {
    file = emptyDiff();
    files.push(file);
    hunk = null;
    return file;
  };
  const lines = text.split("\n");
  if (lines.length && lines[lines.length - 1] === "") lines.pop();
  for (const raw of lines) {
    const line = raw.endsWith("\r") ? raw.slice(0, -1) : raw;
    if (line.startsWith("diff --git ")) {
      const f = start();
      const m = /^diff --git (?:"?a\/(.+?)"?) (?:"?b\/(.+?)"?)$/.exec(line);
      if (m) {
        f.oldPath = m[1] ?? null;
        f.newPath = m[2] ?? null;
      }
      continue;
    }
    if (line.trim() === TRUNCATED_MARKER) {
      (file ?? start()).truncated = true;
      continue;
    }
    const cur: ParsedDiff = file ?? start();
    if (hunk) {
      const h: DiffHunk = hunk;
      const c = line[0];
      if (c === "+" || c === "-" || c === " ") {
        const body = line.slice(1);
        if (c === "+") {
          h.lines.push({ kind: "add", oldNo: null, newNo: newNo++, text: body });
          cur.additions++;
          if (CONFLICT.test(body)) cur.conflict = true;
        } else if (c === "-") {
          h.lines.push({ kind: "del", oldNo: oldNo++, newNo: null, text: body });
          cur.deletions++;
        } else {
          h.lines.push({ kind: "context", oldNo: oldNo++, newNo: newNo++, text: body });
        }
        continue;
      }
      if (c === "\\") continue; // "\ No newline at end of file"
      hunk = null;
    }
    const m = HUNK.exec(line);
    if (m) {
      oldNo = Number(m[1]);
      newNo = Number(m[3]);
      hunk = { header: line, oldStart: oldNo, newStart: newNo, lines: [] };
      cur.hunks.push(hunk);
      continue;
    }
    if (line.startsWith("--- ")) cur.oldPath = stripPath(line.slice(4));
    else if (line.startsWith("+++ ")) cur.newPath = stripPath(line.slice(4));
    else if (line.startsWith("new file mode ")) {
      cur.isNew = true;
      cur.newMode = line.slice(14).trim();
    } else if (line.startsWith("deleted file mode ")) {
      cur.isDeleted = true;
      cur.oldMode = line.slice(18).trim();
    } else if (line.startsWith("old mode ")) cur.oldMode = line.slice(9).trim();
    else if (line.startsWith("new mode ")) cur.newMode = line.slice(9).trim();
    else if (line.startsWith("rename from ")) cur.renamedFrom = line.slice(12);
    else if (line.startsWith("Binary files ") || line === "GIT binary patch") cur.binary = true;
  }
  for (const f of files as ParsedDiff[]) {
    if (f.isNew) f.oldPath = null;
    if (f.isDeleted) f.newPath = null;
    for (const h of f.hunks) markWords(h.lines);
  }
  return files;
}

// A mode change worth naming: both modes known and different.
export function modeChange(diff: ParsedDiff): { from: string; to: string } | null {
  if (diff.isNew || diff.isDeleted || !diff.oldMode || !diff.newMode || diff.oldMode === diff.newMode) return null;
  return { from: diff.oldMode, to: diff.newMode };
}

// --- word marks ---------------------------------------------------------

const MAX_MARK_LINE = 400;
const TOKEN = /\w+|\s+|[^\w\s]/gu;

function tokens(text: string): string[] {
  return text.match(TOKEN) ?? [];
}

// The changed ranges of `a` and `b` by a longest common subsequence of their
// tokens (words, runs of space, single punctuation).
export function wordMarks(a: string, b: string): { a: [number, number][]; b: [number, number][] } {
  const ta = tokens(a);
  const tb = tokens(b);
  const n = ta.length;
  const m = tb.length;
  const table = new Uint16Array((n + 1) * (m + 1));
  for (let i = n - 1; i >= 0; i--)
    for (let j = m - 1; j >= 0; j--)
      table[i * (m + 1) + j] =
        ta[i] === tb[j] ? table[(i + 1) * (m + 1) + j + 1]! + 1 : Math.max(table[(i + 1) * (m + 1) + j]!, table[i * (m + 1) + j + 1]!);
  const outA: [number, number][] = [];
  const outB: [number, number][] = [];
  const push = (out: [number, number][], from: number, to: number) => {
    const last = out[out.length - 1];
    if (last && last[1] === from) last[1] = to;
    else out.push([from, to]);
  };
  let i = 0;
  let j = 0;
  let pa = 0;
  let pb = 0;
  while (i < n || j < m) {
    if (i < n && j < m && ta[i] === tb[j]) {
      pa += ta[i]!.length;
      pb += tb[j]!.length;
      i++;
      j++;
    } else if (j < m && (i >= n || table[i * (m + 1) + j + 1]! >= table[(i + 1) * (m + 1) + j]!)) {
      push(outB, pb, pb + tb[j]!.length);
      pb += tb[j]!.length;
      j++;
    } else {
      push(outA, pa, pa + ta[i]!.length);
      pa += ta[i]!.length;
      i++;
    }
  }
  return { a: outA, b: outB };
}

function solid(text: string, marks: [number, number][]): number {
  let kept = text.replace(/\s/g, "").length;
  for (const [f, t] of marks) kept -= text.slice(f, t).replace(/\s/g, "").length;
  return kept;
}

// Word marks help only when much of the line stayed: a third of its visible
// characters on the longer side.
function similarEnough(a: string, ma: [number, number][], b: string, mb: [number, number][]): boolean {
  const longest = Math.max(a.replace(/\s/g, "").length, b.replace(/\s/g, "").length);
  return longest > 0 && Math.min(solid(a, ma), solid(b, mb)) * 3 >= longest;
}

// Pairs each run of removed lines with the added lines that follow it, one to
// one, and marks the words that differ. Lines that are wholly different (no
// common token) are left unmarked: the line colour says it already.
function markWords(lines: DiffLine[]): void {
  let i = 0;
  while (i < lines.length) {
    if (lines[i]!.kind !== "del") {
      i++;
      continue;
    }
    let d = i;
    while (d < lines.length && lines[d]!.kind === "del") d++;
    let a = d;
    while (a < lines.length && lines[a]!.kind === "add") a++;
    const pairs = Math.min(d - i, a - d);
    for (let k = 0; k < pairs; k++) {
      const del = lines[i + k]!;
      const add = lines[d + k]!;
      if (del.text.length > MAX_MARK_LINE || add.text.length > MAX_MARK_LINE) continue;
      const marks = wordMarks(del.text, add.text);
      if (!similarEnough(del.text, marks.a, add.text, marks.b)) continue;
      del.marks = marks.a;
      add.marks = marks.b;
    }
    i = a;
  }
}

// --- rows ---------------------------------------------------------------

export type InlineRow = { type: "hunk"; header: string; hunk: number } | { type: "line"; line: DiffLine; hunk: number };

export interface SplitRow {
  type: "hunk" | "line";
  header?: string;
  hunk: number;
  left: DiffLine | null;
  right: DiffLine | null;
}

export function inlineRows(diff: ParsedDiff): InlineRow[] {
  const rows: InlineRow[] = [];
  diff.hunks.forEach((h, index) => {
    rows.push({ type: "hunk", header: h.header, hunk: index });
    for (const line of h.lines) rows.push({ type: "line", line, hunk: index });
  });
  return rows;
}

// Side by side: context on both sides; a run of removals beside the run of
// additions after it, the shorter side padded.
export function splitRows(diff: ParsedDiff): SplitRow[] {
  const rows: SplitRow[] = [];
  diff.hunks.forEach((h, index) => {
    rows.push({ type: "hunk", header: h.header, hunk: index, left: null, right: null });
    const lines = h.lines;
    let i = 0;
    while (i < lines.length) {
      const line = lines[i]!;
      if (line.kind === "context") {
        rows.push({ type: "line", hunk: index, left: line, right: line });
        i++;
        continue;
      }
      const dels: DiffLine[] = [];
      const adds: DiffLine[] = [];
      while (i < lines.length && lines[i]!.kind === "del") dels.push(lines[i++]!);
      while (i < lines.length && lines[i]!.kind === "add") adds.push(lines[i++]!);
      for (let k = 0; k < Math.max(dels.length, adds.length); k++)
        rows.push({ type: "line", hunk: index, left: dels[k] ?? null, right: adds[k] ?? null });
    }
  });
  return rows;
}

// A very large diff shows its first `max` rows; the rest waits for the user.
export function cutRows<T>(rows: T[], max: number): { rows: T[]; hidden: number } {
  if (rows.length <= max) return { rows, hidden: 0 };
  return { rows: rows.slice(0, max), hidden: rows.length - max };
}

// Splits `text` at the given marks into plain and marked pieces.
export function markedPieces(text: string, marks: [number, number][] | undefined): { text: string; marked: boolean }[] {
  if (!marks || marks.length === 0) return [{ text, marked: false }];
  const out: { text: string; marked: boolean }[] = [];
  let at = 0;
  for (const [from, to] of marks) {
    if (from > at) out.push({ text: text.slice(at, from), marked: false });
    out.push({ text: text.slice(from, to), marked: true });
    at = to;
  }
  if (at < text.length) out.push({ text: text.slice(at), marked: false });
  return out;
}
