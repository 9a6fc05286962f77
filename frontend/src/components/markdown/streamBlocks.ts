// A streaming message split so that only its end changes from frame to frame:
// settled blocks (up to a blank line outside a code fence) render once, and
// an open block too long to re-render each frame is shown as plain pieces.
// Each call scans only what arrived since the last one.
//
// A long block that is one plain paragraph is cut where no inline construct
// (code span, link, emphasis, math) is open, so each piece renders as
// markdown on its own and the pieces together read as the whole paragraph:
// such a block is rendered piece by piece, never in one go.
export interface StreamSplit {
  text: string;
  // Blocks that are complete: each ends with its blank line.
  settled: string[];
  // Where each settled block starts in the text, and, for a long plain
  // paragraph, where its pieces start (null: render it whole).
  settledAt: number[];
  settledCuts: (number[] | null)[];
  // Where the open block starts, and where the next unscanned line starts.
  open: number;
  scan: number;
  // The open code fence's marker (``` or ~~~ run), if inside one.
  fence: string | null;
  // Plain pieces cut from the front of a long open block, and where they end.
  pieces: string[];
  pieceEnd: number;
  // Where the open block's pieces start (the first at `open`).
  cuts: number[];
  // The open block's inline state, for cutting it where nothing is open.
  inline: InlineScan;
}

// Beyond this the open block is shown as plain pieces of about this size:
// laying out one huge paragraph per frame is what costs the page.
export const PIECE = 4000;
// A construct still open this far from where it opened is taken as plain
// text (its marks never close); the pieces go on being cut after it.
export const REACH = 4 * PIECE;

const FENCE = /^ {0,3}(`{3,}|~{3,})/;

// The state of a scan through a paragraph's inline text: the open code span's
// backtick run, the open link text's brackets and destination's parentheses,
// and the emphasis, strike-through and math marks that are open, each with
// where it opened (-1: closed).
type Mark = "*" | "_" | "~" | "$";

export interface InlineScan {
  at: number;
  code: number;
  codeAt: number;
  brackets: number;
  bracketsAt: number;
  parens: number;
  parensAt: number;
  marks: Record<Mark, number>;
  // How many runs of each mark are open (they close innermost first).
  depth: Record<Mark, number>;
  // Whether every line so far reads as a line of one paragraph.
  plain: boolean;
  lineStart: number;
}

function freshScan(at: number): InlineScan {
  return { at, code: 0, codeAt: -1, brackets: 0, bracketsAt: -1, parens: 0, parensAt: -1, marks: { "*": -1, _: -1, "~": -1, $: -1 }, depth: { "*": 0, _: 0, "~": 0, $: 0 }, plain: true, lineStart: at };
}

// A line that would end a paragraph or make the block something else: a
// list item, heading, quote, fence, rule, setext underline, math block,
// markup, a reference definition, or indented code on the first line; or a
// table row, any line with a "|" in it. The row is looked for apart: a
// pattern reading to the line's end and back over a line of megabytes (a
// long answer on one line) would hold the page for milliseconds per line.
const NOT_PARAGRAPH = /^ {0,3}(?:[-+*](?:\s|$)|\d{1,9}[.)](?:\s|$)|#{1,6}(?:\s|$)|>|`{3}|~{3}|\$\$|<|\[[^\]]*\]:|(?:[-*_=]\s*)+$)/;
const INDENTED = /^(?: {4}|\t)/;

const MARKS = ["*", "_", "~", "$"] as const;

const copyScan = (s: InlineScan): InlineScan => ({ ...s, marks: { ...s.marks }, depth: { ...s.depth } });

const isSpace = (c: string | undefined) => c === undefined || c === " " || c === "\n" || c === "\t" || c === "\r";
const isWord = (c: string | undefined) => c !== undefined && /[\p{L}\p{N}_$]/u.test(c);

function lineEnds(s: InlineScan, text: string, end: number, first: boolean): void {
  if (!s.plain) return;
  const line = text.slice(s.lineStart, end);
  if (NOT_PARAGRAPH.test(line) || line.includes("|") || (first && INDENTED.test(line))) s.plain = false;
}

// Whether a cut before `at` leaves nothing open on either side.
function closed(s: InlineScan, text: string, at: number): boolean {
  if (!isSpace(text[at - 1]) || isSpace(text[at])) return false;
  // A hard line break (two spaces before a line end) is left whole.
  if (text[at - 1] === "\n" && text[at - 2] === " ") return false;
  const far = at - REACH;
  if (s.code && s.codeAt < far) s.code = 0;
  if (s.brackets && s.bracketsAt < far) s.brackets = 0;
  if (s.parens && s.parensAt < far) s.parens = 0;
  for (const mark of MARKS) if (s.marks[mark] >= 0 && s.marks[mark] < far) [s.marks[mark], s.depth[mark]] = [-1, 0];
  return !s.code && !s.brackets && !s.parens && s.marks["*"] < 0 && s.marks._ < 0 && s.marks["~"] < 0 && s.marks.$ < 0;
}

// Scans the open block on to `end`, stopping at the first place at or after
// `from` where a cut leaves nothing open; answers it, or -1. Unless `end` is
// the block's end, a mark whose reading needs what follows it waits there
// for the next text.
function scanToCut(s: InlineScan, text: string, blockStart: number, from: number, end: number, last = false): number {
  let i = s.at;
  const early = (upTo: number) => !last && upTo >= end;
  while (i < end) {
    if (i >= from && closed(s, text, i)) {
      s.at = i;
      return i;
    }
    const c = text[i]!;
    if (c === "\n") {
      lineEnds(s, text, i, s.lineStart === blockStart);
      s.lineStart = i + 1;
      i++;
      continue;
    }
    if (c === "`") {
      let n = 1;
      while (text[i + n] === "`") n++;
      if (early(i + n)) break;
      if (!s.code) [s.code, s.codeAt] = [n, i];
      else if (n === s.code) s.code = 0;
      i += n;
      continue;
    }
    if (s.code) {
      i++;
      continue;
    }
    if (c === "\\") {
      if (early(i + 1)) break;
      i += 2;
      continue;
    }
    if (c === "[") {
      if (!s.brackets) s.bracketsAt = i;
      s.brackets++;
    } else if (c === "]") {
      if (early(i + 1)) break;
      if (s.brackets) s.brackets--;
      if (!s.brackets && text[i + 1] === "(") {
        s.parens = 1;
        s.parensAt = i;
        i += 2;
        continue;
      }
    } else if (c === "(" && s.parens) s.parens++;
    else if (c === ")" && s.parens) s.parens--;
    else if (c === "*" || c === "_" || c === "~" || c === "$") {
      let n = 1;
      while (text[i + n] === c) n++;
      if (early(i + n)) break;
      const before = text[i - 1];
      const after = text[i + n];
      const opens = !isSpace(after);
      const closes = !isSpace(before);
      // Marks with space on both sides, and "_" inside a word, are text.
      const inert = (!opens && !closes) || (c === "_" && isWord(before) && isWord(after));
      if (!inert) {
        if (s.depth[c] > 0 && closes && !(c === "$" && isWord(after))) {
          if (--s.depth[c] === 0) s.marks[c] = -1;
        } else if (opens && !(c === "$" && (isWord(before) || before === "\\"))) {
          if (s.depth[c]++ === 0) s.marks[c] = i;
        }
      }
      i += n;
      continue;
    }
    i++;
  }
  s.at = Math.min(i, end);
  return -1;
}

// A copy of a part of the text that holds none of the text itself. A slice
// keeps the whole string it was cut from alive, and each frame's text is a
// new string: kept slices of them would hold every version of the message.
function detached(part: string): string {
  return (" " + part).slice(1);
}

function empty(text: string): StreamSplit {
  return { text, settled: [], settledAt: [], settledCuts: [], open: 0, scan: 0, fence: null, pieces: [], pieceEnd: 0, cuts: [0], inline: freshScan(0) };
}

// Where the open block (text from `open` to `end`) is cut for rendering:
// its pieces' starts when it is one plain paragraph long enough to cut, else
// null. Scans the last line, which no line end has checked yet.
function cutsOf(split: StreamSplit, end: number): number[] | null {
  if (split.fence || split.pieces.length === 0) return null;
  const s = copyScan(split.inline);
  scanToCut(s, split.text, split.open, Infinity, end, true);
  let last = end;
  while (last > s.lineStart && isSpace(split.text[last - 1])) last--;
  if (last > s.lineStart) lineEnds(s, split.text, last, s.lineStart === split.open);
  return s.plain ? split.cuts : null;
}

export function splitStream(prev: StreamSplit | null, text: string): StreamSplit {
  if (prev && prev.text === text) return prev;
  // Deltas only append, so the previous text's end is checked rather than
  // all of it (a whole comparison per frame grows with the message); anything
  // else starts over.
  const seam = prev ? Math.max(0, prev.text.length - 256) : 0;
  const base = prev && text.length > prev.text.length && text.startsWith(prev.text.slice(seam), seam) ? prev : null;
  const next: StreamSplit = base
    ? { ...base, text, inline: copyScan(base.inline) }
    : empty(text);
  let owned = false;
  const own = () => {
    if (owned) return;
    owned = true;
    next.settled = [...next.settled];
    next.settledAt = [...next.settledAt];
    next.settledCuts = [...next.settledCuts];
  };
  let at = next.scan;
  for (let end = text.indexOf("\n", at); end >= 0; at = end + 1, end = text.indexOf("\n", at)) {
    const line = text.slice(at, end);
    if (next.fence) {
      if (line.trimStart().startsWith(next.fence) && line.trim().length >= next.fence.length && /^[`~]+$/.test(line.trim())) next.fence = null;
      continue;
    }
    const opens = FENCE.exec(line);
    if (opens) {
      next.fence = opens[1]!;
      continue;
    }
    if (line.trim() === "" && at > next.open) {
      own();
      next.settledCuts.push(cutsOf(next, at));
      next.settled.push(detached(text.slice(next.open, end + 1)));
      next.settledAt.push(next.open);
      next.open = end + 1;
      next.pieces = [];
      next.pieceEnd = next.open;
      next.cuts = [next.open];
      next.inline = freshScan(next.open);
    }
  }
  next.scan = at;
  if (next.pieceEnd < next.open) next.pieceEnd = next.open;
  // Cut plain pieces off a long open block: where nothing is open in a plain
  // paragraph, else (or when nothing closes) after any whitespace.
  while (text.length - next.pieceEnd > PIECE) {
    let cut = -1;
    if (!next.fence && next.inline.plain) {
      const want = next.pieceEnd + PIECE;
      cut = scanToCut(next.inline, text, next.open, want, text.length);
      if (cut < 0 && next.inline.plain) break;
    }
    if (cut < 0) {
      const space = text.slice(next.pieceEnd + PIECE).search(/\s/);
      if (space < 0) break;
      cut = next.pieceEnd + PIECE + space + 1;
      next.inline.plain = false;
    }
    if (next.pieces === base?.pieces) next.pieces = [...next.pieces];
    if (next.cuts === base?.cuts) next.cuts = [...next.cuts];
    next.pieces.push(detached(text.slice(next.pieceEnd, cut)));
    next.pieceEnd = cut;
    next.cuts.push(cut);
  }
  return next;
}

// The open block's text after its pieces; shown as markdown when there are
// no pieces (a short block), as plain text otherwise.
export function openTail(split: StreamSplit): string {
  return split.text.slice(split.pieceEnd);
}

// A complete text's blocks, each with where it starts and, for a long plain
// paragraph, where its pieces start: the settled ones, then the open block.
export interface FinalBlock {
  at: number;
  text: string;
  cuts: number[] | null;
}

export function settledBlocks(split: StreamSplit): FinalBlock[] {
  return split.settled.map((text, i) => ({ at: split.settledAt[i]!, text, cuts: split.settledCuts[i] ?? null }));
}

// Cut from the text itself, not from the stream's copies of its blocks.
export function finalBlocks(split: StreamSplit): FinalBlock[] {
  const { text, settledAt } = split;
  const blocks = settledAt.map((at, i) => ({ at, text: text.slice(at, settledAt[i + 1] ?? split.open), cuts: split.settledCuts[i] ?? null }));
  const last = text.slice(split.open);
  if (last) blocks.push({ at: split.open, text: last, cuts: cutsOf(split, text.length) });
  return blocks;
}

// A block's pieces as [start, text] pairs, from its cuts.
export function piecesOf(block: FinalBlock): [number, string][] {
  const cuts = block.cuts ?? [block.at];
  return cuts.map((cut, i) => [cut, block.text.slice(cut - block.at, (cuts[i + 1] ?? block.at + block.text.length) - block.at)]);
}
