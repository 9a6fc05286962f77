// A streaming message split so that only its end changes from frame to frame:
// settled blocks (up to a blank line outside a code fence) render once, and
// an open block too long to re-render each frame is shown as plain pieces
// cut at whitespace. Each call scans only what arrived since the last one.
export interface StreamSplit {
  text: string;
  // Blocks that are complete: each ends with its blank line.
  settled: string[];
  // Where the open block starts, and where the next unscanned line starts.
  open: number;
  scan: number;
  // The open code fence's marker (``` or ~~~ run), if inside one.
  fence: string | null;
  // Plain pieces cut from the front of a long open block, and where they end.
  pieces: string[];
  pieceEnd: number;
}

// Beyond this the open block is shown as plain pieces of about this size:
// laying out one huge paragraph per frame is what costs the page.
export const PIECE = 4000;

const FENCE = /^ {0,3}(`{3,}|~{3,})/;

// A copy of a part of the text that holds none of the text itself. A slice
// keeps the whole string it was cut from alive, and each frame's text is a
// new string: kept slices of them would hold every version of the message.
function detached(part: string): string {
  return (" " + part).slice(1);
}

function empty(text: string): StreamSplit {
  return { text, settled: [], open: 0, scan: 0, fence: null, pieces: [], pieceEnd: 0 };
}

export function splitStream(prev: StreamSplit | null, text: string): StreamSplit {
  if (prev && prev.text === text) return prev;
  // Deltas only append, so the previous text's end is checked rather than
  // all of it (a whole comparison per frame grows with the message); anything
  // else starts over.
  const seam = prev ? Math.max(0, prev.text.length - 256) : 0;
  const base = prev && text.length > prev.text.length && text.startsWith(prev.text.slice(seam), seam) ? prev : null;
  const next: StreamSplit = base ? { ...base, text, settled: base.settled, pieces: base.pieces } : empty(text);
  let settled = next.settled;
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
      if (settled === next.settled) settled = [...settled];
      settled.push(detached(text.slice(next.open, end + 1)));
      next.open = end + 1;
      next.pieces = [];
      next.pieceEnd = next.open;
    }
  }
  next.scan = at;
  next.settled = settled;
  if (next.pieceEnd < next.open) next.pieceEnd = next.open;
  // Cut plain pieces off a long open block, each ending after whitespace.
  while (text.length - next.pieceEnd > PIECE) {
    const space = text.slice(next.pieceEnd + PIECE).search(/\s/);
    if (space < 0) break;
    const cut = next.pieceEnd + PIECE + space + 1;
    if (next.pieces === base?.pieces) next.pieces = [...next.pieces];
    next.pieces.push(detached(text.slice(next.pieceEnd, cut)));
    next.pieceEnd = cut;
  }
  return next;
}

// The open block's text after its pieces; shown as markdown when there are
// no pieces (a short block), as plain text otherwise.
export function openTail(split: StreamSplit): string {
  return split.text.slice(split.pieceEnd);
}

// The blocks of a complete text: the settled ones, then the open block whole
// (its pieces were only for showing it while it streamed).
export function finalBlocks(split: StreamSplit): string[] {
  const last = split.text.slice(split.open);
  return last ? [...split.settled, last] : split.settled;
}
