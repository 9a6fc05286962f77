// Which page this is, for what each page keeps of its own (its open tabs and
// files) in the shared "layout" store: a window by its label ("main",
// "main-2"), a browser's page by an id kept in the page's session storage, so
// a reload finds its own again and another page, or another window, keeps
// its own beside it.
import { transport, windowLabel } from "../native";

const SESSION_KEY = "tolvex.page";
// The page this browser kept last: a new page of it starts from there.
const LAST_KEY = "tolvex.lastPage";

let own: string | null = null;

function storage(kind: "sessionStorage" | "localStorage"): Storage | null {
  try {
    return (globalThis as Record<string, unknown>)[kind] as Storage | null ?? null;
  } catch {
    return null; // storage turned off: the page is a new one each time
  }
}

function freshId(): string {
  const bytes = new Uint8Array(8);
  globalThis.crypto?.getRandomValues?.(bytes);
  if (bytes.every((b) => b === 0)) for (let i = 0; i < bytes.length; i++) bytes[i] = Math.floor(Math.random() * 256);
  return Array.from(bytes, (b) => b.toString(16).padStart(2, "0")).join("");
}

export function pageKey(): string {
  if (own) return own;
  if (transport() !== "web") return (own = `window:${windowLabel()}`);
  const session = storage("sessionStorage");
  let id = session?.getItem(SESSION_KEY) ?? null;
  if (!id || !/^[0-9a-f]{16}$/.test(id)) {
    id = freshId();
    session?.setItem(SESSION_KEY, id);
  }
  return (own = `web:${id}`);
}

export const isWebPage = (key: string): boolean => key.startsWith("web:");

// The page this browser kept its things for last, if another than this one.
export function lastPageOfThisBrowser(): string | null {
  if (!isWebPage(pageKey())) return null;
  const last = storage("localStorage")?.getItem(LAST_KEY) ?? null;
  return last && last !== pageKey() && isWebPage(last) ? last : null;
}

export function markKeptByThisPage(): void {
  if (isWebPage(pageKey())) storage("localStorage")?.setItem(LAST_KEY, pageKey());
}

// Tests start a page afresh.
export function forgetPageKeyForTests(): void {
  own = null;
}
