// The chat's conversations and connection as kept in the "app" client store,
// read defensively, and how a stream's events change a conversation.
export interface ChatConnection {
  baseUrl: string;
  api: "openai" | "messages" | "owui";
  model: string;
  token: string;
  maxTokens: number;
  system: string;
}

export interface ChatTurn {
  role: "user" | "assistant";
  content: string;
  reasoning?: string;
  error?: string;
}

export interface ChatThread {
  id: string;
  title: string;
  turns: ChatTurn[];
  updatedAt: number;
  // The chat an Open WebUI service keeps of it, once saved or opened there.
  owuiId?: string;
}

export const DEFAULT_CONNECTION: ChatConnection = { baseUrl: "", api: "openai", model: "", token: "", maxTokens: 4096, system: "" };

export function readConnection(value: unknown): ChatConnection {
  const o = value && typeof value === "object" ? (value as Record<string, unknown>) : {};
  const s = (k: string) => (typeof o[k] === "string" ? (o[k] as string) : "");
  const api = o.api === "messages" || o.api === "owui" ? o.api : "openai";
  const max = typeof o.maxTokens === "number" && o.maxTokens > 0 ? Math.floor(o.maxTokens) : DEFAULT_CONNECTION.maxTokens;
  return { baseUrl: s("baseUrl"), api, model: s("model"), token: s("token"), maxTokens: max, system: s("system") };
}

export function readThreads(value: unknown): ChatThread[] {
  if (!Array.isArray(value)) return [];
  const out: ChatThread[] = [];
  for (const v of value) {
    const o = v && typeof v === "object" ? (v as Record<string, unknown>) : null;
    if (!o || typeof o.id !== "string") continue;
    const turns: ChatTurn[] = [];
    for (const t of Array.isArray(o.turns) ? o.turns : []) {
      const turn = t && typeof t === "object" ? (t as Record<string, unknown>) : null;
      if (!turn || (turn.role !== "user" && turn.role !== "assistant") || typeof turn.content !== "string") continue;
      turns.push({
        role: turn.role,
        content: turn.content,
        ...(typeof turn.reasoning === "string" ? { reasoning: turn.reasoning } : {}),
        ...(typeof turn.error === "string" ? { error: turn.error } : {}),
      });
    }
    out.push({
      id: o.id,
      title: typeof o.title === "string" ? o.title : "",
      turns,
      updatedAt: typeof o.updatedAt === "number" ? o.updatedAt : 0,
      ...(typeof o.owuiId === "string" && o.owuiId ? { owuiId: o.owuiId } : {}),
    });
  }
  return out;
}

// One stream event applied to the conversation's last (assistant) turn.
export function applyStreamEvent(turns: ChatTurn[], kind: string, text: string | undefined): ChatTurn[] {
  const last = turns[turns.length - 1];
  if (!last || last.role !== "assistant") return turns;
  const head = turns.slice(0, -1);
  if (kind === "delta") return [...head, { ...last, content: last.content + (text ?? "") }];
  if (kind === "reasoning") return [...head, { ...last, reasoning: (last.reasoning ?? "") + (text ?? "") }];
  if (kind === "error") return [...head, { ...last, error: text ?? "" }];
  return turns;
}

// Mounted files offered as context, bounded so one folder cannot crowd out the question.
export const MAX_CONTEXT_CHARS = 200_000;

export function contextPrompt(system: string, files: { path: string; content: string }[]): string {
  let out = system.trim();
  let room = MAX_CONTEXT_CHARS;
  for (const f of files) {
    if (room <= 0) break;
    const body = f.content.slice(0, room);
    room -= body.length;
    out += `${out ? "\n\n" : ""}File ${f.path}:\n\`\`\`\n${body}\n\`\`\``;
  }
  return out;
}

export function newId(): string {
  return `chat-${Date.now().toString(36)}-${Math.random().toString(36).slice(2, 8)}`;
}
