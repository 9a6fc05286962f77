// The messages sent from any composer, kept in the client store, that Up and
// Down bring back into an empty or untouched message box.
import { patchClientStore, readClientValue } from "../../stores/clientStore";

const HISTORY_LIMIT = 100;
let history: string[] | null = null;

export function inputHistory(): string[] {
  if (!history) {
    const kept = readClientValue<unknown>("composer", "inputHistory", []);
    history = Array.isArray(kept) ? kept.filter((v): v is string => typeof v === "string") : [];
  }
  return history;
}

export function remember(text: string): void {
  const list = inputHistory().filter((t) => t !== text);
  list.push(text);
  history = list.slice(-HISTORY_LIMIT);
  patchClientStore("composer", { inputHistory: history });
}

// Up at the start of the box steps back, Down at its end forward and past
// the newest to an empty box: the entry stepped to (null: none) and its
// text, or null when the key is not a step.
export function historyStep(e: React.KeyboardEvent<HTMLTextAreaElement>, at: number | null): { at: number | null; text: string } | null {
  const el = e.currentTarget;
  const list = inputHistory();
  if (e.key === "ArrowUp" && el.selectionStart === 0 && el.selectionEnd === 0 && list.length > 0) {
    e.preventDefault();
    const back = at === null ? list.length - 1 : Math.max(0, at - 1);
    return { at: back, text: list[back] ?? "" };
  }
  if (e.key === "ArrowDown" && at !== null && el.selectionStart === el.value.length) {
    e.preventDefault();
    const next = at + 1;
    return next >= list.length ? { at: null, text: "" } : { at: next, text: list[next] ?? "" };
  }
  return null;
}
