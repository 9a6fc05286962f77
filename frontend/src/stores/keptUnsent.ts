// What a person typed in a conversation's message box and has not sent, by
// workspace and conversation tab: held while the box is out of view (another
// tab, another workspace) and kept by each page beside its open tabs
// (stores/pageKept), so that a reload shows it again; a new conversation's
// tab that holds such text comes back with it (stores/keptTabs). A tab
// closed drops its text; what is kept is bounded, per message and in all.
import { create } from "zustand";
import { KEPT_UNSENT, readKept, writeKept } from "./pageKept";
import { isOpenTab, useUi } from "./ui";

// Characters of one unsent message, and of all of a page's together.
export const KEPT_UNSENT_PER_MESSAGE = 64 * 1024;
export const KEPT_UNSENT_IN_ALL = 256 * 1024;

type Unsent = Record<string, Record<string, string>>;

export const useUnsent = create<{ byWorkspace: Unsent }>(() => ({ byWorkspace: {} }));

export const unsentOf = (byWorkspace: Unsent, workspaceId: string, key: string): string => byWorkspace[workspaceId]?.[key] ?? "";

export function setUnsent(workspaceId: string, key: string, text: string): void {
  useUnsent.setState((s) => {
    if (unsentOf(s.byWorkspace, workspaceId, key) === text) return s;
    const texts = { ...(s.byWorkspace[workspaceId] ?? {}) };
    if (text) texts[key] = text;
    else delete texts[key];
    const byWorkspace = { ...s.byWorkspace };
    if (Object.keys(texts).length > 0) byWorkspace[workspaceId] = texts;
    else delete byWorkspace[workspaceId];
    return { byWorkspace };
  });
}

// What to keep: the texts of tabs still open, within the bounds.
export function keptUnsent(byWorkspace: Unsent, open: (workspaceId: string, key: string) => boolean): Unsent {
  const out: Unsent = {};
  let left = KEPT_UNSENT_IN_ALL;
  for (const [workspaceId, texts] of Object.entries(byWorkspace)) {
    for (const [key, text] of Object.entries(texts)) {
      if (!text || !open(workspaceId, key) || text.length > KEPT_UNSENT_PER_MESSAGE || text.length > left) continue;
      left -= text.length;
      (out[workspaceId] ??= {})[key] = text;
    }
  }
  return out;
}


// Whether the tab's text is kept for a reload: held, and within the bounds.
export function unsentKept(workspaceId: string, key: string): boolean {
  return !!keptUnsent(useUnsent.getState().byWorkspace, isOpenTab)[workspaceId]?.[key];
}

// Read back from what a page stored (any shape), for the tabs it reopened.
export function restoreUnsent(): void {
  const kept = readKept("layout", KEPT_UNSENT);
  if (!kept || typeof kept !== "object" || Array.isArray(kept)) return;
  const byWorkspace: Unsent = {};
  for (const [workspaceId, texts] of Object.entries(kept as Record<string, unknown>)) {
    if (!texts || typeof texts !== "object" || Array.isArray(texts)) continue;
    for (const [key, text] of Object.entries(texts as Record<string, unknown>))
      if (typeof text === "string" && text && isOpenTab(workspaceId, key)) (byWorkspace[workspaceId] ??= {})[key] = text;
  }
  useUnsent.setState((s) => {
    const merged = { ...byWorkspace };
    for (const [ws, texts] of Object.entries(s.byWorkspace)) merged[ws] = { ...(merged[ws] ?? {}), ...texts };
    return { byWorkspace: merged };
  });
}

// Keeps the held texts as they change, and drops a closed tab's.
export function keepUnsent(): () => void {
  let last = JSON.stringify(keptUnsent(useUnsent.getState().byWorkspace, isOpenTab));
  const keep = () => {
    const now = keptUnsent(useUnsent.getState().byWorkspace, isOpenTab);
    const text = JSON.stringify(now);
    if (text === last) return;
    last = text;
    writeKept("layout", KEPT_UNSENT, now);
  };
  const forgetClosed = () => {
    const held = useUnsent.getState().byWorkspace;
    for (const [ws, texts] of Object.entries(held)) for (const key of Object.keys(texts)) if (!isOpenTab(ws, key)) setUnsent(ws, key, "");
    keep();
  };
  const stops = [useUnsent.subscribe(keep), useUi.subscribe(forgetClosed)];
  return () => stops.forEach((stop) => stop());
}
