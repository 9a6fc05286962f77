// The client stores ("app", "layout", …): documents the native side keeps for
// the page. Loaded once; a change is sent as a patch of the members it
// touched. In a browser the daemon keeps no client stores, so they live in
// the browser's own storage there.
import { create } from "zustand";
import { invoke, isAvailable, transport } from "../native";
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
  return transport() === "desktop" && isAvailable("client_store_read");
}

async function readDoc(store: ClientStoreName): Promise<StoreDoc> {
  if (nativeStores()) return asObject(await invoke("client_store_read", { store }));
  try {
    const text = globalThis.localStorage?.getItem(WEB_PREFIX + store);
    return text ? asObject(JSON.parse(text)) : {};
  } catch {
    return {};
  }
}

export async function loadClientStore(store: ClientStoreName): Promise<StoreDoc> {
  const state = useClientStores.getState();
  if (state.loaded[store]) return state.docs[store] ?? {};
  let doc: StoreDoc = {};
  try {
    doc = await readDoc(store);
  } catch (error) {
    useClientStores.setState({ error: String(error) });
  }
  useClientStores.setState((s) => ({ docs: { ...s.docs, [store]: doc }, loaded: { ...s.loaded, [store]: true } }));
  return doc;
}

export function readClientValue<T>(store: ClientStoreName, key: string, fallback: T): T {
  const doc = useClientStores.getState().docs[store];
  const value = doc?.[key];
  return value === undefined ? fallback : (value as T);
}

const pending = new Map<ClientStoreName, StoreDoc>();
let flushTimer: ReturnType<typeof setTimeout> | null = null;

async function flush(): Promise<void> {
  flushTimer = null;
  const batches = Array.from(pending.entries());
  pending.clear();
  for (const [store, patch] of batches) {
    try {
      if (nativeStores()) {
        await invoke("client_store_patch", { store, patch: { ...patch, schemaVersion: SCHEMA_VERSION } });
      } else {
        const doc = useClientStores.getState().docs[store] ?? {};
        globalThis.localStorage?.setItem(WEB_PREFIX + store, JSON.stringify({ ...doc, schemaVersion: SCHEMA_VERSION }));
      }
    } catch (error) {
      useClientStores.setState({ error: String(error) });
    }
  }
}

// Sets members of a store; written a moment later, several changes at once
// (a dragged splitter sends one patch, not one per pixel).
export function patchClientStore(store: ClientStoreName, patch: StoreDoc): void {
  useClientStores.setState((s) => ({ docs: { ...s.docs, [store]: { ...(s.docs[store] ?? {}), ...patch } } }));
  pending.set(store, { ...(pending.get(store) ?? {}), ...patch });
  // Not while a stored session opens: its load and first paint come first.
  if (!flushTimer) flushTimer = setTimeout(() => afterOpen(() => void flush()), 150);
}

// Writes what is queued now (before the page goes away; tests).
export function flushClientStores(): Promise<void> {
  if (flushTimer) clearTimeout(flushTimer);
  return flush();
}
