// The client stores ("app", "layout", …): documents the native side keeps for
// the page. Loaded once; a change is sent as a patch of the members it
// touched. In a browser they are the daemon's, so another browser finds a
// conversation's choices as this one left them; only a daemon that keeps no
// client stores leaves them in the browser's own storage.
import { create } from "zustand";
import { nativeErrorText } from "../i18n/nativeErrors";
import { storeFileText } from "../i18n/storeFileErrors";
import { invoke, isAvailable } from "../native";
import { errorText } from "./errors";
import { dismiss, notify, useNotices } from "./notices";
import { afterOpen } from "./opening";

export type ClientStoreName = "app" | "redor" | "layout" | "threads" | "composer";
export type StoreDoc = Record<string, unknown>;

const SCHEMA_VERSION = 1;
const WEB_PREFIX = "tolvex.client.";

interface ClientStoresState {
  docs: Partial<Record<ClientStoreName, StoreDoc>>;
  loaded: Partial<Record<ClientStoreName, boolean>>;
  error: string | null;
}

export const useClientStores = create<ClientStoresState>(() => ({ docs: {}, loaded: {}, error: null }));

function asObject(value: unknown): StoreDoc {
  return value && typeof value === "object" && !Array.isArray(value) ? (value as StoreDoc) : {};
}

function nativeStores(): boolean {
  return isAvailable("client_store_read");
}

function readLocalDoc(store: ClientStoreName): StoreDoc {
  try {
    const text = globalThis.localStorage?.getItem(WEB_PREFIX + store);
    return text ? asObject(JSON.parse(text)) : {};
  } catch {
    return {};
  }
}

async function readDoc(store: ClientStoreName): Promise<StoreDoc> {
  if (!nativeStores()) return readLocalDoc(store);
  const doc = asObject(await invoke("client_store_read", { store }));
  // What this browser kept before its daemon kept client stores moves there
  // once, so the layout and choices it had are not lost.
  const local = readLocalDoc(store);
  if (Object.keys(doc).length === 0 && Object.keys(local).length > 0) {
    await invoke("client_store_patch", { store, patch: { ...local, schemaVersion: SCHEMA_VERSION } });
    globalThis.localStorage?.removeItem(WEB_PREFIX + store);
    return local;
  }
  return doc;
}

export async function loadClientStore(store: ClientStoreName): Promise<StoreDoc> {
  const state = useClientStores.getState();
  if (state.loaded[store]) return state.docs[store] ?? {};
  let doc: StoreDoc = {};
  try {
    doc = await readDoc(store);
  } catch (error) {
    useClientStores.setState({ error: String(error) });
    sayUnread(error);
  }
  useClientStores.setState((s) => ({ docs: { ...s.docs, [store]: doc }, loaded: { ...s.loaded, [store]: true } }));
  return doc;
}

// Reads a loaded store again as the native side holds it now (another page
// may have changed it); what this page has queued but not yet written stays
// on top. Answers whether it was read.
export async function reloadClientStore(store: ClientStoreName): Promise<boolean> {
  if (!nativeStores() || !useClientStores.getState().loaded[store]) return false;
  let doc: StoreDoc;
  try {
    doc = asObject(await invoke("client_store_read", { store }));
  } catch {
    return false;
  }
  useClientStores.setState((s) => ({ docs: { ...s.docs, [store]: { ...doc, ...(pending.get(store) ?? {}) } } }));
  return true;
}

export function readClientValue<T>(store: ClientStoreName, key: string, fallback: T): T {
  const doc = useClientStores.getState().docs[store];
  const value = doc?.[key];
  return value === undefined ? fallback : (value as T);
}

// A store that could not be read is said once a page, however many fail:
// the native side's next patch writes a file of the store's own in its place.
let unreadSaid = false;
function sayUnread(error: unknown): void {
  if (unreadSaid) return;
  unreadSaid = true;
  const detail = nativeErrorText(errorText(error));
  notify("error", () => storeFileText("keptUnread", { error: detail }), 0);
}

const pending = new Map<ClientStoreName, StoreDoc>();
let flushTimer: ReturnType<typeof setTimeout> | null = null;

// A write that failed (the store's file held by a program that ended, a full
// disk) is said once, stays queued and is tried again, a little later each
// time; the notice goes once a write gets through.
const RETRY_FIRST_MS = 2000;
const RETRY_LAST_MS = 30000;
let retryMs = 0;
let failedNotice: number | null = null;

const shown = (id: number | null) => id !== null && useNotices.getState().notices.some((n) => n.id === id);

// Said once while the writes keep failing; a notice the person dismissed is
// not put back, and the writes go on being tried.
function sayNotKept(error: unknown): void {
  if (failedNotice === null) {
    const detail = nativeErrorText(errorText(error));
    failedNotice = notify("error", () => storeFileText("keptNotSaved", { error: detail }), 0);
  }
  retryMs = Math.min(retryMs ? retryMs * 2 : RETRY_FIRST_MS, RETRY_LAST_MS);
  if (!flushTimer) flushTimer = setTimeout(() => void flush(), retryMs);
}

function sayKeptAgain(): void {
  if (failedNotice === null) return;
  const wasShown = shown(failedNotice);
  dismiss(failedNotice);
  failedNotice = null;
  retryMs = 0;
  if (wasShown) notify("success", () => storeFileText("keptSavedAgain"));
}

async function flush(): Promise<void> {
  flushTimer = null;
  const batches = Array.from(pending.entries());
  pending.clear();
  let failure: unknown = null;
  // Every store's patch is handed over at once: before a reload the page
  // goes away without the answer to the first, and a second written only
  // after it (the window's place behind its tabs) would be lost.
  const write = async (store: ClientStoreName, patch: StoreDoc) => {
    try {
      if (nativeStores()) {
        await invoke("client_store_patch", { store, patch: { ...patch, schemaVersion: SCHEMA_VERSION } });
      } else {
        const doc = useClientStores.getState().docs[store] ?? {};
        globalThis.localStorage?.setItem(WEB_PREFIX + store, JSON.stringify({ ...doc, schemaVersion: SCHEMA_VERSION }));
      }
    } catch (error) {
      useClientStores.setState({ error: String(error) });
      // Queued again, under what was changed since.
      pending.set(store, { ...patch, ...(pending.get(store) ?? {}) });
      failure = error;
    }
  };
  await Promise.all(batches.map(([store, patch]) => write(store, patch)));
  if (failure !== null) sayNotKept(failure);
  else if (batches.length > 0) sayKeptAgain();
}

// Sets members of a store; written a moment later, several changes at once
// (a dragged splitter sends one patch, not one per pixel).
export function patchClientStore(store: ClientStoreName, patch: StoreDoc): void {
  useClientStores.setState((s) => ({ docs: { ...s.docs, [store]: { ...(s.docs[store] ?? {}), ...patch } } }));
  pending.set(store, { ...(pending.get(store) ?? {}), ...patch });
  // Not while a stored session opens: its load and first paint come first.
  if (!flushTimer) flushTimer = setTimeout(() => afterOpen(() => void flush()), 150);
}

// Drops what is queued and any try again (tests: a file whose bridge answers
// no store command leaves nothing behind for the next file).
export function resetClientStoreWrites(): void {
  if (flushTimer) clearTimeout(flushTimer);
  flushTimer = null;
  pending.clear();
  failedNotice = null;
  retryMs = 0;
  unreadSaid = false;
}

// Writes what is queued now (before the page goes away; tests).
export function flushClientStores(): Promise<void> {
  if (flushTimer) clearTimeout(flushTimer);
  return flush();
}

// Replaces a whole store (members removed, which a patch cannot do); what is
// queued for it is written first.
export async function replaceClientStore(store: ClientStoreName, doc: StoreDoc): Promise<void> {
  await flushClientStores();
  useClientStores.setState((s) => ({ docs: { ...s.docs, [store]: doc } }));
  try {
    if (nativeStores()) await invoke("client_store_write", { store, data: { ...doc, schemaVersion: SCHEMA_VERSION } });
    else globalThis.localStorage?.setItem(WEB_PREFIX + store, JSON.stringify({ ...doc, schemaVersion: SCHEMA_VERSION }));
  } catch (error) {
    useClientStores.setState({ error: String(error) });
  }
}

// Removes members of a store (which a patch cannot do) from the store as the
// native side holds it at this moment, so what other pages wrote meanwhile
// stays; what is queued here is written first.
export async function removeClientMembers(store: ClientStoreName, keys: readonly string[]): Promise<void> {
  await flushClientStores();
  const gone = new Set(keys);
  const without = (doc: StoreDoc): StoreDoc => Object.fromEntries(Object.entries(doc).filter(([key]) => !gone.has(key)));
  useClientStores.setState((s) => ({ docs: { ...s.docs, [store]: without(s.docs[store] ?? {}) } }));
  try {
    if (nativeStores()) {
      const now = asObject(await invoke("client_store_read", { store }));
      await invoke("client_store_write", { store, data: { ...without(now), schemaVersion: SCHEMA_VERSION } });
    } else globalThis.localStorage?.setItem(WEB_PREFIX + store, JSON.stringify({ ...without(readLocalDoc(store)), schemaVersion: SCHEMA_VERSION }));
  } catch (error) {
    useClientStores.setState({ error: String(error) });
  }
}
