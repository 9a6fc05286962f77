// What each page keeps of its own in a shared client store (its open tabs,
// its open files, the window's place): one member per page,
// "<name>:<page key>", holding { at, value } and written as a patch of that
// member alone, so two windows, or a window and a browser on its daemon,
// never overwrite each other's. A new page of a browser starts from what
// that browser's last page kept; the one member all pages shared before is
// taken over by the first page that finds it.
import { patchClientStore, readClientValue, removeClientMembers, useClientStores, type ClientStoreName } from "./clientStore";
import { isWebPage, lastPageOfThisBrowser, markKeptByThisPage, pageKey } from "./pageIdentity";

// The names pages keep things under: their open tabs, open files, the
// files' unsaved text and the conversations' unsent and queued messages in
// "layout", the window's place in "app".
export const KEPT_TABS = "openTabs";
export const KEPT_FILES = "openFiles";
export const KEPT_TEXTS = "unsavedFiles";
export const KEPT_UNSENT = "unsentMessages";
export const KEPT_QUEUED = "queuedMessages";
export const KEPT_PLACE = "place";

interface Kept {
  at: number;
  value: unknown;
}

const isKept = (v: unknown): v is Kept => !!v && typeof v === "object" && !Array.isArray(v) && "value" in v && typeof (v as Kept).at === "number";

const memberOf = (name: string, page: string) => `${name}:${page}`;

// The page a new page starts from, found once: the first thing it keeps
// makes it this browser's last page, and what it reads after that (its
// unsent texts after its tabs) must still come from the same page.
let seed: { page: string; from: string | null } | null = null;
function seedOfThisPage(): string | null {
  const page = pageKey();
  if (seed?.page !== page) seed = { page, from: lastPageOfThisBrowser() };
  return seed.from;
}

// What this page kept under the name; null when it kept nothing. What a new
// page starts from becomes its own at once, so that its reload finds it
// even when it changed nothing, whatever another page keeps meanwhile.
export function readKept(store: ClientStoreName, name: string): unknown {
  const own = readClientValue<unknown>(store, memberOf(name, pageKey()), null);
  if (isKept(own)) return own.value;
  const last = seedOfThisPage();
  const started = last ? readClientValue<unknown>(store, memberOf(name, last), null) : null;
  if (isKept(started)) {
    patchClientStore(store, { [memberOf(name, pageKey())]: { at: Date.now(), value: started.value } });
    return started.value;
  }
  const shared = readClientValue<unknown>(store, name, null);
  if (shared === null || shared === undefined) return null;
  // Taken over in one patch: kept as this page's, and gone as everyone's.
  patchClientStore(store, { [name]: null, [memberOf(name, pageKey())]: { at: Date.now(), value: shared } });
  return shared;
}

// What this page itself kept under the name (never another page's).
export function readOwnKept(store: ClientStoreName, name: string): unknown {
  const own = readClientValue<unknown>(store, memberOf(name, pageKey()), null);
  return isKept(own) ? own.value : null;
}

export function writeKept(store: ClientStoreName, name: string, value: unknown): void {
  patchClientStore(store, { [memberOf(name, pageKey())]: { at: Date.now(), value } });
  markKeptByThisPage();
}

// A browser's pages come and go (each tab is one): what the pages kept
// beyond the newest few is dropped. Windows are few, by label, and stay.
export const KEPT_BROWSER_PAGES = 12;

export async function dropOldBrowserPages(store: ClientStoreName, names: readonly string[]): Promise<void> {
  const doc = useClientStores.getState().docs[store] ?? {};
  const newest = new Map<string, number>();
  for (const [key, value] of Object.entries(doc)) {
    const name = names.find((n) => key.startsWith(`${n}:`));
    if (!name) continue;
    const page = key.slice(name.length + 1);
    if (!isWebPage(page) || page === pageKey()) continue;
    const at = isKept(value) ? value.at : 0;
    newest.set(page, Math.max(newest.get(page) ?? 0, at));
  }
  const old = [...newest.entries()].sort((a, b) => b[1] - a[1]).slice(KEPT_BROWSER_PAGES - 1);
  if (old.length === 0) return;
  await removeClientMembers(store, old.flatMap(([page]) => names.map((n) => memberOf(n, page))));
}
