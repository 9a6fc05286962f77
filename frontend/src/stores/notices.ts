// Messages for the user: a failed command's text where no field is there to
// show it, and progress of long work. Views show their own errors in place
// when they have a place; this is the rest.
import { create } from "zustand";

export type NoticeKind = "error" | "info" | "progress" | "success";

// A notice's words: a text shown as it is (a native message, a name), or
// the page's own words as a function of the language, called each time the
// notice is drawn so that it follows a change of language while it stands.
export type NoticeText = string | (() => string);

export function noticeText(text: NoticeText): string {
  return typeof text === "function" ? text() : text;
}

export interface Notice {
  id: number;
  kind: NoticeKind;
  text: NoticeText;
  // A way back from what the notice reports (an archive's Undo).
  action?: NoticeAction;
}

export interface NoticeAction {
  label: NoticeText;
  run: () => void;
}

interface NoticesState {
  notices: Notice[];
}

export const useNotices = create<NoticesState>(() => ({ notices: [] }));

let nextId = 1;
const MAX_NOTICES = 6;

export function notify(kind: NoticeKind, text: NoticeText, timeoutMs = kind === "error" ? 12000 : 5000, action?: NoticeAction): number {
  const id = nextId++;
  useNotices.setState((s) => ({ notices: [...s.notices, { id, kind, text, ...(action ? { action } : {}) }].slice(-MAX_NOTICES) }));
  if (kind !== "progress" && timeoutMs > 0) setTimeout(() => dismiss(id), timeoutMs);
  return id;
}

export function dismiss(id: number): void {
  useNotices.setState((s) => ({ notices: s.notices.filter((n) => n.id !== id) }));
}

// Shows progress while `work` runs, then its outcome.
export async function withProgress<T>(text: NoticeText, work: () => Promise<T>, done?: NoticeText): Promise<T> {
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
