// Messages for the user: a failed command's text where no field is there to
// show it, and progress of long work. Views show their own errors in place
// when they have a place; this is the rest.
import { create } from "zustand";

export type NoticeKind = "error" | "info" | "progress" | "success";

export interface Notice {
  id: number;
  kind: NoticeKind;
  text: string;
  // A way back from what the notice reports (an archive's Undo).
  action?: NoticeAction;
}

export interface NoticeAction {
  label: string;
  run: () => void;
}

interface NoticesState {
  notices: Notice[];
}

export const useNotices = create<NoticesState>(() => ({ notices: [] }));

let nextId = 1;
const MAX_NOTICES = 6;

export function notify(kind: NoticeKind, text: string, timeoutMs = kind === "error" ? 12000 : 5000, action?: NoticeAction): number {
  const id = nextId++;
  useNotices.setState((s) => ({ notices: [...s.notices, { id, kind, text, ...(action ? { action } : {}) }].slice(-MAX_NOTICES) }));
  if (kind !== "progress" && timeoutMs > 0) setTimeout(() => dismiss(id), timeoutMs);
  return id;
}

export function dismiss(id: number): void {
  useNotices.setState((s) => ({ notices: s.notices.filter((n) => n.id !== id) }));
}

// Shows progress while `work` runs, then its outcome.
export async function withProgress<T>(text: string, work: () => Promise<T>, done?: string): Promise<T> {
  const id = notify("progress", text);
  try {
    const result = await work();
    dismiss(id);
    if (done) notify("success", done);
    return result;
  } catch (error) {
    dismiss(id);
    throw error;
  }
}
