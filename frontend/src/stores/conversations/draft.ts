// The reducer's working parts: defensive readers of the events' fields, the
// working copy of a view that a batch of events changes, and the ends of a
// turn and of its streams.
import type { Engine, FileChange, ItemStatus, NoticeKey, ThreadItem, ThreadView } from "./thread";

export type Rec = Record<string, unknown>;

export function rec(value: unknown): Rec {
  return value && typeof value === "object" && !Array.isArray(value) ? (value as Rec) : {};
}
export function str(value: unknown): string {
  return typeof value === "string" ? value : typeof value === "number" ? String(value) : "";
}
export function num(value: unknown): number | null {
  return typeof value === "number" && Number.isFinite(value) ? value : null;
}
export function list(value: unknown): unknown[] {
  return Array.isArray(value) ? value : [];
}
export function pretty(value: unknown): string {
  if (value === undefined || value === null) return "";
  if (typeof value === "string") return value;
  try {
    return JSON.stringify(value, null, 2);
  } catch {
    return String(value);
  }
}

// The thread an event belongs to, in the shapes the engines use.
export function threadIdOf(message: unknown): string | null {
  const params = rec(rec(message).params);
  const id = params.threadId ?? params.thread_id ?? rec(params.thread).id ?? params.conversationId;
  return typeof id === "string" && id ? id : null;
}

export function turnIdOf(message: unknown): string | null {
  const params = rec(rec(message).params);
  const id = params.turnId ?? rec(params.turn).id;
  return typeof id === "string" && id ? id : null;
}

export function textOfContent(content: unknown): { text: string; images: string[] } {
  const texts: string[] = [];
  const images: string[] = [];
  for (const part of list(content)) {
    const p = rec(part);
    if (typeof p.text === "string") texts.push(p.text);
    const url = p.url ?? p.image_url ?? p.path;
    if ((p.type === "image" || p.type === "localImage") && typeof url === "string") images.push(url);
  }
  return { text: texts.join("\n"), images };
}

export function statusOf(value: unknown, fallback: ItemStatus): ItemStatus {
  const s = str(value).toLowerCase();
  if (s === "completed" || s === "success" || s === "done") return "completed";
  if (s === "failed" || s === "error") return "failed";
  if (s === "declined" || s === "rejected" || s === "cancelled" || s === "canceled") return "declined";
  if (s === "inprogress" || s === "in_progress" || s === "started" || s === "running" || s === "pending") return "running";
  return fallback;
}

export function fileChangesOf(item: Rec): FileChange[] {
  const changes = list(item.changes).map((c) => {
    const change = rec(c);
    const kind = rec(change.kind).type ?? change.kind;
    return { path: str(change.path), kind: str(kind) || "update", diff: str(change.diff) };
  });
  if (changes.length > 0) return changes;
  // Claude's structured file tools: the path and the new text or the edit.
  const input = rec(item.input ?? item.arguments);
  const path = str(input.file_path ?? input.filePath ?? input.path);
  if (!path) return [];
  const diff =
    typeof input.content === "string"
      ? input.content
          .split("\n")
          .map((line) => `+${line}`)
          .join("\n")
      : typeof input.old_string === "string" || typeof input.new_string === "string"
        ? [...str(input.old_string).split("\n").map((l) => `-${l}`), ...str(input.new_string).split("\n").map((l) => `+${l}`)].join("\n")
        : "";
  return [{ path, kind: typeof input.content === "string" ? "add" : "update", diff }];
}

// What the user typed, from the text the agent was sent: a shared session
// puts the turns an engine missed in front of the request.
const REQUEST_MARK = "\n\nCurrent user request:\n";
export function echoedRequest(text: string): string {
  const at = text.lastIndexOf(REQUEST_MARK);
  return (at >= 0 ? text.slice(at + REQUEST_MARK.length) : text).trim();
}

// What this program answers Claude, and completes the card with, when the
// person declined its change or its blocked request.
export const DECLINED_HERE = /^(?:File change|Blocked request) was declined in the approval dialog\.?$/;
// What the agents' sessions answer for a turn the person stopped (Stop,
// Ctrl+C): no failure, and said in the page's words.
export const STOPPED = /^\s*Session stopped\.?\s*$/;
// Gemini's answer to a shell call it was not given (below Full access).
export const GEMINI_NO_SHELL = /Tool "run_shell_command" not found|tool_not_registered/;
// And its answer to a file tool it was not given (below Accept edits).
export const GEMINI_NO_FILE_TOOL = /Tool "(?:write_file|replace)" not found/;
// `opencode run` refuses what it would ask about, in words that say a person
// said no where nobody was asked.
export const OPENCODE_REFUSED = /^\s*The user rejected permission to use this specific tool call\.?\s*$/m;

// A working copy: the item list is copied once per batch, an item once per
// change, so a burst of deltas costs little however long the thread is.
export class Draft {
  items: ThreadItem[];
  index = new Map<string, number>();
  view: ThreadView;
  private copied = false;
  private seq = 0;

  constructor(view: ThreadView, readonly engine: Engine | null) {
    this.view = { ...view };
    this.items = view.items;
    this.items.forEach((item, at) => {
      this.index.set(item.id, at);
      if (item.kind === "user" && item.nativeId) this.index.set(item.nativeId, at);
    });
  }

  private own(): void {
    if (!this.copied) {
      this.items = this.items.slice();
      this.copied = true;
    }
  }

  get(id: string): ThreadItem | undefined {
    const at = this.index.get(id);
    return at === undefined ? undefined : this.items[at];
  }

  put(item: ThreadItem): void {
    this.own();
    const at = this.index.get(item.id);
    if (at === undefined) {
      this.index.set(item.id, this.items.length);
      this.items.push(item);
    } else this.items[at] = item;
  }

  drop(ids: readonly string[]): void {
    this.own();
    const gone = new Set(ids);
    this.items = this.items.filter((i) => !gone.has(i.id));
    this.index.clear();
    this.items.forEach((item, at) => {
      this.index.set(item.id, at);
      if (item.kind === "user" && item.nativeId) this.index.set(item.nativeId, at);
    });
  }

  alias(id: string, to: string): void {
    const at = this.index.get(to);
    if (at !== undefined) this.index.set(id, at);
  }

  notice(level: "error" | "warning" | "info", text: string, textKey?: NoticeKey, values?: Record<string, string | number>): void {
    if (!text && !textKey) return;
    this.put({ kind: "notice", id: `notice-${this.view.turnsEnded}-${this.items.length}-${++this.seq}`, level, text, ...(textKey ? { textKey } : {}), ...(values ? { values } : {}) });
  }

  // A delta for an item that already ended starts a new one (Claude reuses
  // its item id for the text after an approval).
  liveId(id: string): string {
    let key = id;
    for (let n = 1; ; n++) {
      const item = this.get(key);
      if (!item) return key;
      if ((item.kind === "agent" || item.kind === "reasoning") && !item.streaming) {
        key = `${id}#${n}`;
        continue;
      }
      return key;
    }
  }

  finish(): ThreadView {
    return { ...this.view, items: this.items };
  }
}

// The turn has ended (`failed` or not); requests of it cannot be answered any more.
export function endTurn(view: ThreadView, failed: boolean): void {
  view.status = "idle";
  view.turnId = null;
  view.turnsEnded += 1;
  view.lastTurnFailed = failed;
  view.requests = [];
}

export function endStreaming(draft: Draft): void {
  for (const item of draft.items) {
    if ((item.kind === "agent" || item.kind === "reasoning") && item.streaming) draft.put({ ...item, streaming: false });
    if ((item.kind === "command" || item.kind === "fileChange" || item.kind === "tool") && item.status === "running")
      draft.put({ ...item, status: "completed" });
  }
}

// One event family's handlers by method; each reads the event and changes the draft.
export type Handler = (draft: Draft, m: Rec, params: Rec, method: string) => void;
export type Handlers = Record<string, Handler>;
