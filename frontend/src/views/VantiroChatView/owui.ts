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

// The chats a file holds for an import: a list of chats, one chat, or an
// object with its chats under "chats" (what "Save this chat to the file"
// writes). Each is sent as the service stores it.
export function chatsOfFile(text: string): Record<string, unknown>[] | null {
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return null;
  }
  const list = Array.isArray(value) ? value : Array.isArray(obj(value).chats) ? (obj(value).chats as unknown[]) : [value];
  const out = list.map(obj).filter((c) => Array.isArray(obj(c.chat).messages) || Array.isArray(c.messages));
  return out.length > 0 ? out.map((c) => (Array.isArray(c.messages) && !c.chat ? { chat: c } : c)) : null;
}

// The file written for a chat: what an import reads back.
export function chatFile(thread: ChatThread, model: string): string {
  return JSON.stringify({ chats: [{ chat: storedChatOf(thread, model) }] }, null, 2);
}

// The model ids a service lists ({"data": [...]} or a bare list).
export function modelIds(answer: unknown): string[] {
  const value = parse(answer);
  const list = Array.isArray(value) ? value : Array.isArray(obj(value).data) ? (obj(value).data as unknown[]) : [];
  const out: string[] = [];
  for (const m of list) {
    const id = typeof m === "string" ? m : obj(m).id;
    if (typeof id === "string" && id && !out.includes(id)) out.push(id);
  }
  return out;
}

// The link of a shared chat: the service's own page of the share id.
export function shareLink(base: string, answer: unknown): string | null {
  const o = obj(parse(answer));
  const id = typeof o.share_id === "string" ? o.share_id : typeof o.shareId === "string" ? o.shareId : null;
  return id ? `${base.replace(/\/+$/, "")}/s/${id}` : null;
}

// The title a cloned chat answered under.
export function storedTitle(answer: unknown): string {
  const o = obj(parse(answer));
  return typeof o.title === "string" ? o.title : typeof obj(o.chat).title === "string" ? (obj(o.chat).title as string) : "";
}
