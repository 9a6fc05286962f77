// What the conversation view shows of a thread: its items in order, the
// turn's state, the requests waiting for the user, token use.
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
  | { kind: "blocked"; id: string; what: "command" | "question" | "other"; toolName: string; reason: string; suggestion: string; itemId: string | null; way: "full-access" | "read-only" | null }
  // What Claude's Read only mode kept it from doing (`target`: the file or the
  // command, when known); `reason` is Claude's own text.
  | { kind: "readOnly"; id: string; what: "write" | "command" | "other"; target: string; reason: string; itemId: string | null };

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
  | "openCodeModelRefused"
  | "geminiFolderUntrusted"
  | "geminiShellNotOffered"
  | "geminiChangeNotOffered"
  | "openCodeRefused"
  | "openCodeRefusedChange";

// The agent's runtime as its events tell it (Codex's app-server).
export type RuntimeState = { state: "connected" } | { state: "ended"; reason: string; message: string } | null;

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
  // The page applies the change itself once approved (Claude's file changes):
  // said in the page's words, not with the agent's reason.
  appliedHere?: boolean;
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
