// The run script's exit marker, "[tolvex Run] __EXIT__:<status>" on a line of
// its own, found in the console's output chunks per workspace.
const MARK = "[tolvex Run] __EXIT__:";
// Enough of the previous chunks to hold a marker split across them.
const KEEP = MARK.length + 16;
const LINE = /\[tolvex Run\] __EXIT__:(-?\d{1,10})\r?\n/;

export class ExitMarkReader {
  private tails = new Map<string, string>();

  // The status when this chunk completes a marker line, else null.
  feed(workspaceId: string, chunk: string): number | null {
    const text = (this.tails.get(workspaceId) ?? "") + chunk;
    const found = LINE.exec(text);
    if (found) {
      this.tails.set(workspaceId, text.slice(found.index + found[0].length).slice(-KEEP));
      const code = Number(found[1]);
      return Number.isSafeInteger(code) && code >= -2147483648 && code <= 2147483647 ? code : null;
    }
    this.tails.set(workspaceId, text.slice(-KEEP));
    return null;
  }
}
