// The stream of app-server events of one thread, folded into what the
// conversation view shows: its items in order, the turn's state, the requests
// waiting for the user, token use. Pure: the same events give the same view.
// Claude, Gemini and OpenCode reach the page in the same vocabulary as Codex,
// with fewer fields; everything is read defensively.

export type Engine = "claude" | "codex" | "gemini" | "opencode";
export const ENGINES: readonly Engine[] = ["claude", "codex", "gemini", "opencode"];

export type ItemStatus = "running" | "completed" | "failed" | "declined";

export interface FileChange {
  path: string;
  kind: string;
  diff: string;
}

export type ThreadItem =
  // `deferred`: large images a transcript held back, fetched when shown.
  | { kind: "user"; id: string; text: string; images: string[]; pending?: boolean; nativeId?: string; deferred?: DeferredImage[] }
  | { kind: "agent"; id: string; text: string; streaming: boolean; engine: Engine | null }
  | { kind: "reasoning"; id: string; text: string; streaming: boolean }
  | { kind: "command"; id: string; command: string; cwd: string; output: string; status: ItemStatus; exitCode: number | null }
  | { kind: "fileChange"; id: string; changes: FileChange[]; output: string; status: ItemStatus }
  | { kind: "tool"; id: string; name: string; input: string; output: string; status: ItemStatus }
  | { kind: "plan"; id: string; text: string; steps: { step: string; status: string }[] }
  // A code review: its start names what is reviewed, its end holds the findings.
  | { kind: "review"; id: string; phase: "entered" | "exited"; text: string }
  // textKey: the page's own sentence for it, with its values; the agent's own
  // text, when there is one, is shown beside it.
  | { kind: "notice"; id: string; level: "error" | "warning" | "info"; text: string; textKey?: NoticeKey; values?: Record<string, string | number> }
  // A tool the agent refused in the current mode; `way` is the access mode
  // its suggestion names (full access for a command, Plan for a question).
  | { kind: "blocked"; id: string; what: "command" | "question" | "other"; toolName: string; reason: string; suggestion: string; itemId: string | null; way: "full-access" | "read-only" | null };

// Where a held-back image of a Claude transcript sits, as the loader named it.
export interface DeferredImage {
  locator: Record<string, unknown>;
  mediaType: string;
  size: number;
}

export type NoticeKey =
  | "turnFailed"
  | "turnStopped"
  | "compactingNow"
  | "compactingAt"
  | "compacted"
  | "compactionFailed"
  | "compactionTimedOut"
  | "runtimeEnded"
  | "codexReconnected"
  | "modelSwitched"
  | "fullAccessAsRoot"
  | "geminiShellNotOffered";

// The agent's runtime as its events tell it (Codex's app-server).
export type RuntimeState = { state: "connected" } | { state: "ended"; reason: string; message: string } | null;

const STDERR_LINES = 200;

export type RequestKind = "command" | "fileChange" | "question" | "other";

export interface QuestionOption {
  label: string;
  description: string;
}

export interface Question {
  id: string;
  header: string;
  question: string;
  options: QuestionOption[];
}

export interface PendingRequest {
  requestId: string | number;
  method: string;
  kind: RequestKind;
  threadId: string | null;
  turnId: string | null;
  itemId: string | null;
  command: string;
  cwd: string;
  reason: string;
  changes: FileChange[];
  questions: Question[];
  // A command approval's words for an "always allow" rule (what the agent
  // proposed), and the agent's own decision that applies such a rule now.
  ruleCommand: string[] | null;
  ruleDecision: Record<string, unknown> | null;
  // Set when the answer was refused: the request stays with its reason.
  error: string | null;
  answering: boolean;
}

export interface TokenUsage {
  inputTokens: number;
  outputTokens: number;
  cachedInputTokens: number;
  totalTokens: number;
  contextWindow: number | null;
  contextUsedTokens: number | null;
}

export type TurnStatus = "idle" | "running" | "stalled";

export interface ThreadView {
  items: ThreadItem[];
  status: TurnStatus;
  turnId: string | null;
  sessionId: string | null;
  // Every thread id this conversation was known under (a Claude turn starts
  // under the page's id and moves to "claude:<session>").
  threadIds: string[];
  tokenUsage: TokenUsage | null;
  rateLimits: string | null;
  requests: PendingRequest[];
  title: string | null;
  // Counts the turns that ended, so a view notices one end after another.
  turnsEnded: number;
  lastTurnFailed: boolean;
  // A compaction of the context under way.
  compacting: boolean;
  runtime: RuntimeState;
  // The last lines the agent's program wrote on its standard error.
  stderr: string[];
}

export function emptyView(threadIds: string[] = []): ThreadView {
  return {
    items: [],
    status: "idle",
    turnId: null,
    sessionId: null,
    threadIds,
    tokenUsage: null,
    rateLimits: null,
    requests: [],
    title: null,
    turnsEnded: 0,
    lastTurnFailed: false,
    compacting: false,
    runtime: null,
    stderr: [],
  };
}

type Rec = Record<string, unknown>;

function rec(value: unknown): Rec {
  return value && typeof value === "object" && !Array.isArray(value) ? (value as Rec) : {};
}
function str(value: unknown): string {
  return typeof value === "string" ? value : typeof value === "number" ? String(value) : "";
}
function num(value: unknown): number | null {
  return typeof value === "number" && Number.isFinite(value) ? value : null;
}
function list(value: unknown): unknown[] {
  return Array.isArray(value) ? value : [];
}
function pretty(value: unknown): string {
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

function textOfContent(content: unknown): { text: string; images: string[] } {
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

// Gemini's answer to a shell call it was not given (below Full access).
export const GEMINI_NO_SHELL = /Tool "run_shell_command" not found|tool_not_registered/;

// A native item as the view's item; null for kinds the view does not show.
function itemFrom(raw: unknown, done: boolean, engine: Engine | null): ThreadItem | null {
  const item = rec(raw);
  const id = str(item.id);
  if (!id) return null;
  const fallback: ItemStatus = done ? "completed" : "running";
  switch (str(item.type)) {
    case "userMessage": {
      const { text, images } = textOfContent(item.content);
      return { kind: "user", id, text, images };
    }
    case "agentMessage":
      return { kind: "agent", id, text: str(item.text), streaming: !done, engine };
    case "reasoning": {
      const text = [...list(item.summary), ...list(item.content)].map(str).filter(Boolean).join("\n") || str(item.text);
      return { kind: "reasoning", id, text, streaming: !done };
    }
    case "commandExecution": {
      const args = rec(item.arguments ?? item.input);
      return {
        kind: "command",
        id,
        command: str(item.command) || str(args.command) || str(args.cmd),
        cwd: str(item.cwd),
        output: str(item.aggregatedOutput ?? item.output),
        status: statusOf(item.status, fallback),
        exitCode: num(item.exitCode),
      };
    }
    case "fileChange":
      return { kind: "fileChange", id, changes: fileChangesOf(item), output: str(item.output), status: statusOf(item.status, fallback) };
    case "plan":
      return { kind: "plan", id, text: str(item.text), steps: [] };
    case "enteredReviewMode":
    case "exitedReviewMode":
      return { kind: "review", id, phase: item.type === "enteredReviewMode" ? "entered" : "exited", text: str(item.review) };
    case "mcpToolCall":
    case "dynamicToolCall":
    case "webSearch":
    case "imageView":
    case "toolCall": {
      // The native side names every CLI engine's own tools as Claude's
      // ("claude"); only Claude's are told so.
      const server = str(item.server) === "claude" && engine !== null && engine !== "claude" ? "" : str(item.server);
      const tool = str(item.tool ?? item.name ?? item.query ?? item.type);
      const name = [server, tool].filter(Boolean).join(" · ");
      // OpenCode's "invalid" is its answer to a call it would not make (a
      // tool its rules took away): nothing ran.
      const refused = engine === "opencode" && tool === "invalid" && done;
      return {
        kind: "tool",
        id,
        name,
        input: pretty(item.arguments ?? item.input ?? item.query),
        output: pretty(item.result ?? item.output ?? item.error),
        status: refused ? "failed" : statusOf(item.status, fallback),
      };
    }
    default: {
      if (!item.type || str(item.type) === "contextCompaction") return null;
      return {
        kind: "tool",
        id,
        name: str(item.name ?? item.tool ?? item.type),
        input: pretty(item.arguments ?? item.input),
        output: pretty(item.output ?? item.result),
        status: statusOf(item.status, fallback),
      };
    }
  }
}

// A working copy: the item list is copied once per batch, an item once per
// change, so a burst of deltas costs little however long the thread is.
class Draft {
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

function usageOf(params: Rec): TokenUsage | null {
  const usage = rec(params.tokenUsage);
  const total = rec(usage.total);
  const input = num(total.inputTokens);
  const output = num(total.outputTokens);
  if (input === null && output === null) return null;
  return {
    inputTokens: input ?? 0,
    outputTokens: output ?? 0,
    cachedInputTokens: num(total.cachedInputTokens) ?? 0,
    totalTokens: num(total.totalTokens) ?? (input ?? 0) + (output ?? 0),
    contextWindow: num(usage.modelContextWindow),
    contextUsedTokens: num(usage.contextUsedTokens),
  };
}

function rateLimitsOf(params: Rec): string | null {
  const limits = rec(params.rateLimits);
  const parts: string[] = [];
  for (const key of ["primary", "secondary"]) {
    const window = rec(limits[key]);
    const used = num(window.usedPercent ?? window.used_percent);
    if (used !== null) parts.push(`${Math.round(used)}%`);
  }
  return parts.length > 0 ? parts.join(" · ") : null;
}

function questionsOf(params: Rec): Question[] {
  return list(params.questions).map((q, at) => {
    const question = rec(q);
    return {
      id: str(question.id) || `q${at}`,
      header: str(question.header),
      question: str(question.question ?? question.text),
      options: list(question.options).map((o) => {
        const option = rec(o);
        return typeof o === "string" ? { label: o, description: "" } : { label: str(option.label ?? option.name), description: str(option.description) };
      }),
    };
  });
}

function requestFrom(message: Rec): PendingRequest {
  const method = str(message.method);
  const params = rec(message.params);
  const input = rec(params.input);
  const kind: RequestKind = method.includes("requestUserInput")
    ? "question"
    : method.includes("fileChange")
      ? "fileChange"
      : method.includes("commandExecution")
        ? "command"
        : "other";
  return {
    requestId: message.id as string | number,
    method,
    kind,
    threadId: threadIdOf(message),
    turnId: str(params.turnId) || null,
    itemId: str(params.itemId) || null,
    command: str(params.command) || str(input.command),
    cwd: str(params.cwd),
    reason: str(params.reason) || str(params.message),
    changes: kind === "fileChange" ? fileChangesOf({ changes: params.changes, input: params.input ?? params }) : [],
    questions: kind === "question" ? questionsOf(params) : [],
    ...ruleOf(kind, params),
    error: null,
    answering: false,
  };
}

function ruleOf(kind: RequestKind, params: Rec): Pick<PendingRequest, "ruleCommand" | "ruleDecision"> {
  const words = Array.isArray(params.proposedExecpolicyAmendment) ? params.proposedExecpolicyAmendment.filter((w): w is string => typeof w === "string" && w.trim() !== "") : [];
  if (kind !== "command" || words.length === 0) return { ruleCommand: null, ruleDecision: null };
  const offered = Array.isArray(params.availableDecisions) ? params.availableDecisions : [];
  const decision = offered.find((d) => d && typeof d === "object" && "acceptWithExecpolicyAmendment" in d);
  return { ruleCommand: words, ruleDecision: decision ? (decision as Record<string, unknown>) : null };
}

// The turn has ended (`failed` or not); requests of it cannot be answered any more.
function endTurn(view: ThreadView, failed: boolean): void {
  view.status = "idle";
  view.turnId = null;
  view.turnsEnded += 1;
  view.lastTurnFailed = failed;
  view.requests = [];
}

function endStreaming(draft: Draft): void {
  for (const item of draft.items) {
    if ((item.kind === "agent" || item.kind === "reasoning") && item.streaming) draft.put({ ...item, streaming: false });
    if ((item.kind === "command" || item.kind === "fileChange" || item.kind === "tool") && item.status === "running")
      draft.put({ ...item, status: "completed" });
  }
}

function applyOne(draft: Draft, message: unknown): void {
  const m = rec(message);
  const method = str(m.method);
  const params = rec(m.params);
  const view = draft.view;

  // A server request: an approval or a question.
  if (m.id !== undefined && m.id !== null && /requestApproval|requestUserInput|approval\/request/.test(method)) {
    const request = requestFrom(m);
    view.requests = [...view.requests.filter((r) => String(r.requestId) !== String(request.requestId)), request];
    return;
  }

  switch (method) {
    case "thread/started": {
      const session = str(params.sessionId);
      if (session && session !== "pending") view.sessionId = session;
      const thread = threadIdOf(m);
      if (thread && !view.threadIds.includes(thread)) view.threadIds = [...view.threadIds, thread];
      const name = str(rec(params.thread).name ?? rec(params.thread).title);
      if (name) view.title = name;
      return;
    }
    case "thread/name/updated": {
      const name = str(params.threadName ?? params.name ?? params.title);
      if (name) view.title = name;
      return;
    }
    case "turn/started":
      view.status = "running";
      view.turnId = turnIdOf(m) ?? view.turnId;
      return;
    case "thread/status/changed": {
      const type = str(rec(params.status).type);
      if (type === "active") view.status = "running";
      return;
    }
    case "item/started":
    case "item/updated":
    case "item/completed": {
      const done = method === "item/completed";
      // Codex's own compaction item: its start and end are the compaction's.
      if (str(rec(params.item).type) === "contextCompaction") {
        if (!done && !view.compacting) {
          view.compacting = true;
          draft.notice("info", "", "compactingNow");
        } else if (done && view.compacting) {
          view.compacting = false;
          draft.notice("info", "", "compacted");
        }
        return;
      }
      const item = itemFrom(params.item, done, draft.engine);
      if (!item) return;
      const before = draft.get(item.id);
      if (item.kind === "user") {
        if (before) return;
        // The page showed the message when it was sent; the echo takes its place.
        const sent = echoedRequest(item.text);
        const echo = draft.items.findIndex((i) => i.kind === "user" && i.pending && i.text.trim() === sent);
        if (echo >= 0) {
          const old = draft.items[echo]!;
          draft.put({ ...old, pending: false, nativeId: item.id } as ThreadItem);
          draft.alias(item.id, old.id);
          return;
        }
      }
      // Codex says a review's findings twice, as the review's end and as an
      // answer: the answer of the same text is left out.
      if (item.kind === "agent" && item.text && draft.items.some((i) => i.kind === "review" && i.phase === "exited" && i.text.trim() === item.text.trim())) return;
      if (item.kind === "review" && item.phase === "exited" && item.text.trim()) {
        const same = draft.items.filter((i) => i.kind === "agent" && i.text.trim() === item.text.trim()).map((i) => i.id);
        if (same.length > 0) draft.drop(same);
      }
      if (item.kind === "agent") {
        const live = before && before.kind === "agent" && !before.streaming && method === "item/started" ? draft.liveId(item.id) : item.id;
        const prev = draft.get(live);
        const streamed = prev && prev.kind === "agent" ? prev.text : "";
        // The streamed text is kept when the final one says the same: the
        // view's rows are cut from it, and a second copy of a long message
        // would stay alive beside them.
        const text = !item.text || item.text === streamed ? streamed : item.text;
        draft.put({ ...item, id: live, text });
        return;
      }
      if (before && (before.kind === "command" || before.kind === "fileChange") && item.kind === "tool") {
        // An end that no longer says what kind of tool it was (only its
        // call's id) ends the card its start made.
        draft.put({ ...before, status: item.status, output: item.output || before.output } as ThreadItem);
      } else if (before && before.kind === item.kind) {
        // Keep what streamed in when the final form leaves it out.
        const merged = { ...before, ...item } as ThreadItem;
        if ("output" in merged && "output" in before && !(item as { output: string }).output) (merged as { output: string }).output = before.output;
        if (merged.kind === "reasoning" && before.kind === "reasoning" && !merged.text) merged.text = before.text;
        if (merged.kind === "fileChange" && before.kind === "fileChange" && merged.changes.length === 0) merged.changes = before.changes;
        if (merged.kind === "command" && before.kind === "command" && !merged.command) merged.command = before.command;
        // A refusal already said the tool did not run; its end does not undo that.
        if ("status" in merged && "status" in before && before.status === "failed" && draft.items.some((i) => i.kind === "blocked" && i.itemId === before.id)) merged.status = "failed";
        draft.put(merged);
      } else draft.put(item);
      if (done && str(params.error)) draft.notice("error", str(params.error));
      // Gemini is not given its shell below Full access: the call fails as an
      // unknown tool, which says nothing of why.
      const shown = draft.get(item.id);
      if (done && draft.engine === "gemini" && shown?.kind === "command" && shown.status === "failed" && GEMINI_NO_SHELL.test(`${shown.output}\n${str(params.error)}`))
        draft.notice("warning", "", "geminiShellNotOffered");
      return;
    }
    case "item/agentMessage/delta": {
      const id = draft.liveId(str(params.itemId) || "agent");
      const prev = draft.get(id);
      const text = (prev && prev.kind === "agent" ? prev.text : "") + str(params.delta);
      draft.put({ kind: "agent", id, text, streaming: true, engine: draft.engine });
      if (view.status === "idle") view.status = "running";
      return;
    }
    case "item/reasoning/textDelta":
    case "item/reasoning/summaryTextDelta": {
      const id = draft.liveId(str(params.itemId) || "reasoning");
      const prev = draft.get(id);
      draft.put({ kind: "reasoning", id, text: (prev && prev.kind === "reasoning" ? prev.text : "") + str(params.delta), streaming: true });
      return;
    }
    case "item/commandExecution/outputDelta":
    case "item/fileChange/outputDelta": {
      const id = str(params.itemId);
      const prev = draft.get(id);
      if (prev && (prev.kind === "command" || prev.kind === "fileChange" || prev.kind === "tool")) draft.put({ ...prev, output: prev.output + str(params.delta) });
      else if (!prev && method.startsWith("item/commandExecution"))
        draft.put({ kind: "command", id, command: "", cwd: "", output: str(params.delta), status: "running", exitCode: null });
      return;
    }
    case "item/plan/delta": {
      const id = str(params.itemId) || "plan";
      const prev = draft.get(id);
      draft.put({ kind: "plan", id, text: (prev && prev.kind === "plan" ? prev.text : "") + str(params.delta), steps: prev && prev.kind === "plan" ? prev.steps : [] });
      return;
    }
    case "turn/plan/updated": {
      const id = `plan-${turnIdOf(m) ?? view.turnId ?? "turn"}`;
      const steps = list(params.plan).map((s) => ({ step: str(rec(s).step), status: str(rec(s).status) }));
      draft.put({ kind: "plan", id, text: str(params.explanation), steps });
      return;
    }
    case "turn/diff/updated":
      return;
    case "thread/tokenUsage/updated":
      view.tokenUsage = usageOf(params) ?? view.tokenUsage;
      return;
    case "account/rateLimits/updated":
      view.rateLimits = rateLimitsOf(params) ?? view.rateLimits;
      return;
    case "serverRequest/resolved": {
      const id = String(params.requestId ?? "");
      view.requests = view.requests.filter((r) => String(r.requestId) !== id);
      return;
    }
    case "turn/completed": {
      const turn = rec(params.turn);
      const status = str(turn.status);
      const error = str(rec(turn.error).message) || str(turn.error) || str(params.error);
      endStreaming(draft);
      const failed = status === "failed" || !!error;
      if (failed) draft.notice("error", error, error ? undefined : "turnFailed");
      else if (status === "interrupted") draft.notice("info", "", "turnStopped");
      // The final text stands in when nothing streamed (a turn of one answer).
      const finalText = str(rec(params.result).text);
      let lastUser = -1;
      draft.items.forEach((i, at) => {
        if (i.kind === "user") lastUser = at;
      });
      const anyAgent = draft.items.some((i, at) => at > lastUser && i.kind === "agent");
      if (finalText && !anyAgent) draft.put({ kind: "agent", id: `final-${turnIdOf(m) ?? view.turnsEnded}`, text: finalText, streaming: false, engine: draft.engine });
      endTurn(view, failed);
      return;
    }
    case "turn/error": {
      endStreaming(draft);
      const error = str(params.error);
      // Claude refuses full access to root: said as a sentence naming the modes that work.
      draft.notice("error", error, !error ? "turnFailed" : error.startsWith("[CLAUDE_FULL_ACCESS_AS_ROOT]") ? "fullAccessAsRoot" : undefined);
      if (view.status !== "idle") endTurn(view, true);
      else view.requests = [];
      return;
    }
    case "error": {
      const error = rec(params.error);
      const text = str(error.message) || str(params.message) || str(params.error);
      draft.notice(params.willRetry ? "warning" : "error", text);
      return;
    }
    case "warning":
      return;
    case "collaboration/modeBlocked": {
      const method = str(params.blockedMethod ?? params.blocked_method);
      const suggestion = str(params.suggestion);
      const itemId = str(params.requestId ?? params.request_id) || null;
      const what = /commandExecution/.test(method) ? "command" : /requestUserInput/.test(method) ? "question" : "other";
      const way = /full[- ]access/i.test(suggestion) ? "full-access" : /plan mode/i.test(suggestion) ? "read-only" : null;
      const refused = itemId ? draft.get(itemId) : undefined;
      // The refused tool did not run: it is never shown as done.
      if (refused && (refused.kind === "command" || refused.kind === "tool" || refused.kind === "fileChange")) draft.put({ ...refused, status: "failed" });
      // Codex's plan mode gives its own reason; Claude's refusals are explained.
      if (draft.engine !== "claude") {
        draft.notice("warning", str(params.reason) || str(params.message) || "Blocked by the collaboration mode.");
        return;
      }
      draft.put({
        kind: "blocked",
        id: `blocked-${itemId ?? draft.items.length}`,
        what,
        toolName: str(params.toolName ?? params.tool_name),
        reason: str(params.reason) || str(params.message) || "Blocked by the collaboration mode.",
        suggestion,
        itemId,
        way,
      });
      return;
    }
    case "thread/compacting": {
      if (view.compacting) return;
      view.compacting = true;
      const at = num(params.thresholdPercent ?? params.threshold_percent ?? params.usagePercent);
      if (at !== null) draft.notice("info", "", "compactingAt", { percent: Math.round(at) });
      else draft.notice("info", "", "compactingNow");
      return;
    }
    case "thread/compacted":
      // Said once, whichever of the program's and Codex's own ends comes first.
      if (!view.compacting) return;
      view.compacting = false;
      draft.notice("info", "", "compacted");
      return;
    case "thread/compactionFailed": {
      view.compacting = false;
      const reason = str(params.reason) || str(params.error) || str(params.message);
      // A Claude "/compact" turn stopped at its time-out says so in a sentence of its own.
      const timedOut = /^Claude \/compact timed out after (\d+) seconds$/.exec(reason);
      if (timedOut) draft.notice("error", "", "compactionTimedOut", { seconds: Number(timedOut[1]) });
      else draft.notice("error", reason, "compactionFailed");
      return;
    }
    case "thread/model/switched": {
      const served = str(params.servedModel ?? params.served_model);
      if (!served) return;
      draft.notice("info", "", "modelSwitched", { requested: str(params.requestedModel ?? params.requested_model) || "—", served });
      return;
    }
    case "codex/connected":
      // A runtime back after one ended says so; the first start is only shown in the head.
      if (view.runtime?.state === "ended") draft.notice("info", "", "codexReconnected");
      view.runtime = { state: "connected" };
      return;
    case "codex/stderr": {
      const line = str(params.message);
      if (line) view.stderr = [...view.stderr, line].slice(-STDERR_LINES);
      return;
    }
    case "runtime/ended": {
      const reason = str(params.reasonCode ?? params.reason_code);
      const message = str(params.message);
      view.runtime = { state: "ended", reason, message };
      view.compacting = false;
      const affected = [...list(params.affectedThreadIds ?? params.affected_thread_ids), ...list(params.affectedTurnIds ?? params.affected_turn_ids)].map(str);
      const mine = view.threadIds.some((id) => affected.includes(id)) || (!!view.turnId && affected.includes(view.turnId));
      if (view.status === "idle" || !mine) return;
      // The turn cannot end by itself any more: its runtime is gone.
      endStreaming(draft);
      draft.notice("error", message || reason, "runtimeEnded");
      endTurn(view, true);
      return;
    }
    case "turn/stalled":
      view.status = "stalled";
      draft.notice("warning", str(params.message) || str(params.reason) || "The agent has not answered for a while.");
      return;
    default:
      return;
  }
}

// Folds a batch of events into the view.
export function applyEvents(view: ThreadView, messages: readonly unknown[], engine: Engine | null = null): ThreadView {
  if (messages.length === 0) return view;
  const draft = new Draft(view, engine);
  for (const message of messages) applyOne(draft, message);
  return draft.finish();
}

// The user's own message, shown before the agent echoes it.
export function withUserMessage(view: ThreadView, id: string, text: string, images: string[] = []): ThreadView {
  return { ...view, items: [...view.items, { kind: "user", id, text, images, pending: true }] };
}

// The request's answer was refused: it stays, with the reason.
export function withRequestError(view: ThreadView, requestId: string | number, error: string | null, answering = false): ThreadView {
  return { ...view, requests: view.requests.map((r) => (String(r.requestId) === String(requestId) ? { ...r, error, answering } : r)) };
}

export function withoutRequest(view: ThreadView, requestId: string | number): ThreadView {
  return { ...view, requests: view.requests.filter((r) => String(r.requestId) !== String(requestId)) };
}
