// The file's language coloured through CodeMirror's highlighter: each side of
// a hunk is parsed as one text (so strings and comments that span lines
// colour right) and the token ranges are cut back into lines. The language
// packages load on first use, shared with the messages' highlighter.
import { parserForFile, type Parse, type Span } from "../code/languages";
import type { DiffHunk } from "./model";

export type { Span };
export type LineSpans = Map<string, Span[]>; // key: "o<oldNo>" or "n<newNo>"

export function parserFor(path: string): Promise<Parse | null> {
  return parserForFile(path).catch(() => null);
}

const MAX_HIGHLIGHT_CHARS = 400_000;

// Whether the hunks are small enough to colour; a larger diff shows plain
// text and never loads a language for it.
export function canHighlight(hunks: DiffHunk[]): boolean {
  let total = 0;
  for (const hunk of hunks) for (const line of hunk.lines) if ((total += line.text.length + 1) > MAX_HIGHLIGHT_CHARS) return false;
  return total > 0;
}

// Spans of every line of the hunks, keyed by side and line number.
export function highlightHunks(parse: Parse, hunks: DiffHunk[]): LineSpans {
  const out: LineSpans = new Map();
  let budget = MAX_HIGHLIGHT_CHARS;
  for (const hunk of hunks) {
    for (const side of ["o", "n"] as const) {
      const lines = hunk.lines.filter((l) => (side === "o" ? l.kind !== "add" : l.kind !== "del"));
      const text = lines.map((l) => l.text).join("\n");
      budget -= text.length;
      if (budget < 0) return out;
      const spans = parse(text);
      let start = 0;
      let s = 0;
      for (const line of lines) {
        const end = start + line.text.length;
        const mine: Span[] = [];
        while (s < spans.length && spans[s]![1] <= start) s++;
        for (let k = s; k < spans.length && spans[k]![0] < end; k++) {
          const [f, t, c] = spans[k]!;
          mine.push([Math.max(f, start) - start, Math.min(t, end) - start, c]);
        }
        const no = side === "o" ? line.oldNo : line.newNo;
        if (mine.length) out.set(side + no, mine);
        start = end + 1;
      }
    }
  }
  return out;
}
