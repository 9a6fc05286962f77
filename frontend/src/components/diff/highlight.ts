// The file's language coloured through CodeMirror's highlighter: each side of
// a hunk is parsed as one text (so strings and comments that span lines
// colour right) and the token ranges are cut back into lines. The language
// packages load on first use.
import type { DiffHunk } from "./model";

export type Span = [from: number, to: number, className: string];
export type LineSpans = Map<string, Span[]>; // key: "o<oldNo>" or "n<newNo>"

type Parse = (text: string) => Span[];

const cache = new Map<string, Promise<Parse | null>>();

async function loadParser(path: string): Promise<Parse | null> {
  const [{ languages }, { LanguageDescription }, { highlightTree, classHighlighter }] = await Promise.all([
    import("@codemirror/language-data"),
    import("@codemirror/language"),
    import("@lezer/highlight"),
  ]);
  const desc = LanguageDescription.matchFilename(languages, path.split("/").pop() ?? path);
  if (!desc) return null;
  const support = await desc.load();
  const parser = support.language.parser;
  return (text) => {
    const spans: Span[] = [];
    highlightTree(parser.parse(text), classHighlighter, (from, to, classes) => spans.push([from, to, classes]));
    return spans;
  };
}

export function parserFor(path: string): Promise<Parse | null> {
  const ext = path.includes(".") ? path.slice(path.lastIndexOf(".")) : path;
  let found = cache.get(ext);
  if (!found) {
    found = loadParser(path).catch(() => null);
    cache.set(ext, found);
  }
  return found;
}

const MAX_HIGHLIGHT_CHARS = 400_000;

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
