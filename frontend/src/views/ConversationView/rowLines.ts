// The lines of a row's text, which the list estimates its height from: a
// line of text per 110 characters of each of the first lines.

// How far a text's lines have been counted: the lines ended before `at`
// (`k` of them, `n` rows of text), and no line break between `at` and `seen`.
interface LineCount {
  id: string;
  text: string;
  at: number;
  seen: number;
  k: number;
  n: number;
}
// The first 200 lines are plenty to tell a short row from a long one.
const COUNTED_LINES = 200;
function countLines(id: string, text: string, from: LineCount | null): LineCount {
  let { at, seen, k, n } = from ?? { at: 0, seen: 0, k: 0, n: 0 };
  while (k < COUNTED_LINES) {
    const end = text.indexOf("\n", Math.max(at, seen));
    if (end < 0) break;
    const length = end - at;
    if (length > 0) n += Math.ceil(length / 110);
    at = end + 1;
    seen = at;
    k++;
  }
  return { id, text, at, seen: Math.max(seen, text.length), k, n };
}
function linesOf(count: LineCount): number {
  const rest = count.k < COUNTED_LINES ? count.text.length - count.at : 0;
  return Math.max(1, count.n + (rest > 0 ? Math.ceil(rest / 110) : 0));
}
// A streaming answer is a new item with a longer text at every frame: its
// count goes on from where the last one stopped instead of from the start.
let lastCount: LineCount | null = null;
export function textLines(id: string, text: string): number {
  const before = lastCount;
  const grown = before !== null && before.id === id && text.length >= before.text.length && grewFrom(before.text, text);
  lastCount = countLines(id, text, grown ? before : null);
  return linesOf(lastCount);
}
// Whether `text` goes on from `before`: the same text, or the start and
// the end of `before` found where they were (a text that was replaced, not added to,
// almost never keeps its last characters at the same place).
function grewFrom(before: string, text: string): boolean {
  if (text === before) return true;
  const tail = Math.min(before.length, 64);
  return text.startsWith(before.slice(before.length - tail), before.length - tail) && text.startsWith(before.slice(0, tail));
}
