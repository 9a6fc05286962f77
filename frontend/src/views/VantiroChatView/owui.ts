// The chats an Open WebUI service keeps for the person: its answers are the
// service's response text, read here without trusting its shape, and a local
// conversation written in the form the service stores.
import type { ChatThread, ChatTurn } from "./model";

export interface StoredChat {
  id: string;
  title: string;
  updatedAt: number; // milliseconds
}

function parse(value: unknown): unknown {
  if (typeof value !== "string") return value;
  try {
    return JSON.parse(value);
  } catch {
    return null;
  }
}

const obj = (v: unknown): Record<string, unknown> => (v && typeof v === "object" && !Array.isArray(v) ? (v as Record<string, unknown>) : {});

// The service counts time in seconds.
function millis(v: unknown): number {
  return typeof v === "number" && Number.isFinite(v) ? (v < 1e11 ? v * 1000 : v) : 0;
}

export function readStoredChats(answer: unknown): StoredChat[] {
  const value = parse(answer);
  const list = Array.isArray(value) ? value : Array.isArray(obj(value).items) ? (obj(value).items as unknown[]) : [];
  const out: StoredChat[] = [];
  for (const item of list) {
    const o = obj(item);
    if (typeof o.id !== "string" || !o.id || out.some((c) => c.id === o.id)) continue;
    out.push({ id: o.id, title: typeof o.title === "string" ? o.title : "", updatedAt: millis(o.updated_at ?? o.updatedAt) });
  }
  return out;
}

// A stored chat as a local conversation, remembering where it came from.
export function threadFromStored(answer: unknown): ChatThread | null {
  const o = obj(parse(answer));
  if (typeof o.id !== "string" || !o.id) return null;
  const chat = obj(o.chat);
  const turns: ChatTurn[] = [];
  for (const m of Array.isArray(chat.messages) ? chat.messages : []) {
    const msg = obj(m);
    if ((msg.role === "user" || msg.role === "assistant") && typeof msg.content === "string") turns.push({ role: msg.role, content: msg.content });
  }
  const title = typeof o.title === "string" && o.title ? o.title : typeof chat.title === "string" ? chat.title : "";
  return { id: `owui-${o.id}`, title, turns, updatedAt: millis(o.updated_at) || Date.now(), owuiId: o.id };
}

// What the service stores of a conversation (failed answers left out).
export function storedChatOf(thread: ChatThread, model: string): Record<string, unknown> {
  const messages = thread.turns.filter((t) => !t.error).map((t) => ({ role: t.role, content: t.content }));
  return { title: thread.title, models: model ? [model] : [], messages };
}

export function storedId(answer: unknown): string | null {
  const o = obj(parse(answer));
  return typeof o.id === "string" && o.id ? o.id : null;
}
