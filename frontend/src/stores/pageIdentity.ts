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

// Which page holds an id while it runs: a page opened from another (a
// window it opened, a duplicated tab) gets a copy of its session storage,
// so the id alone cannot tell the two apart. Each running page marks its id
// as held, by this load of it, and refreshes the mark; a page that finds
// its id held by another load that is still running takes an id of its
// own and starts from that page's things. A reload lets the mark go as the
// page goes, so the reloaded page finds its id free.
const HELD_PREFIX = "tolvex.pageHeld.";
const HELD_FOR_MS = 20_000;
const HELD_REFRESH_MS = 5_000;
const thisLoad = freshId();
let copiedFrom: string | null = null;

interface HeldMark {
  load: string;
  at: number;
}

function heldMark(id: string): HeldMark | null {
  try {
    const mark = JSON.parse(storage("localStorage")?.getItem(HELD_PREFIX + id) ?? "null") as HeldMark | null;
    return mark && typeof mark.load === "string" && typeof mark.at === "number" ? mark : null;
  } catch {
    return null;
  }
}

export function heldByAnotherLoad(mark: HeldMark | null, load: string, now: number): boolean {
  return !!mark && mark.load !== load && now - mark.at < HELD_FOR_MS && mark.at <= now + HELD_REFRESH_MS;
}

// The id this load holds; its mark is refreshed for the page's life.
let heldId: string | null = null;

function holdId(id: string): void {
  const local = storage("localStorage");
  if (!local) return;
  const first = heldId === null;
  heldId = id;
  const mark = () => {
    if (!heldId) return;
    // Another load took the id over (this one was frozen long enough for
    // its mark to lapse): that page keeps it.
    if (heldByAnotherLoad(heldMark(heldId), thisLoad, Date.now())) return;
    local.setItem(HELD_PREFIX + heldId, JSON.stringify({ load: thisLoad, at: Date.now() }));
  };
  mark();
  if (!first) return;
  const release = () => {
    if (heldId && heldMark(heldId)?.load === thisLoad) local.removeItem(HELD_PREFIX + heldId);
  };
  globalThis.setInterval?.(mark, HELD_REFRESH_MS);
  globalThis.addEventListener?.("pagehide", release);
  globalThis.addEventListener?.("pageshow", mark);
  globalThis.document?.addEventListener?.("visibilitychange", () => globalThis.document?.visibilityState === "visible" && mark());
}

export function pageKey(): string {
  if (own) return own;
  if (transport() !== "web") return (own = `window:${windowLabel()}`);
  const session = storage("sessionStorage");
  let id = session?.getItem(SESSION_KEY) ?? null;
  if (id && /^[0-9a-f]{16}$/.test(id) && heldByAnotherLoad(heldMark(id), thisLoad, Date.now())) {
    copiedFrom = `web:${id}`;
    id = null;
  }
  if (!id || !/^[0-9a-f]{16}$/.test(id)) {
    id = freshId();
    session?.setItem(SESSION_KEY, id);
  }
  holdId(id);
  return (own = `web:${id}`);
}

export const isWebPage = (key: string): boolean => key.startsWith("web:");

// The page this browser kept its things for last, if another than this one.
export function lastPageOfThisBrowser(): string | null {
  if (!isWebPage(pageKey())) return null;
  // A page opened from a running one starts from that one.
  if (copiedFrom) return copiedFrom;
  const last = storage("localStorage")?.getItem(LAST_KEY) ?? null;
  return last && last !== pageKey() && isWebPage(last) ? last : null;
}

export function markKeptByThisPage(): void {
  if (isWebPage(pageKey())) storage("localStorage")?.setItem(LAST_KEY, pageKey());
}

// Tests start a page afresh.
export function forgetPageKeyForTests(): void {
  own = null;
  copiedFrom = null;
}
