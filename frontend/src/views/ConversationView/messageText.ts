// The composer's message and its caret: the caret a change of the text
// moves is placed once React has written the text, and text from elsewhere
// (another view, the toolbar's accessories) goes in where the caret is.
import { useCallback, useLayoutEffect, useRef, useState } from "react";
import { setUnsent, unsentOf, useUnsent } from "../../stores/keptUnsent";

// Where the caret stood in each conversation's box when the box last went
// out of view, for the page's life: a box shown again puts it back there, or
// after the text when none is known (a reload) or the text has since shrunk.
type Selection = { start: number; end: number };
const caretsLeft = new Map<string, Selection>();
const caretKey = (workspaceId: string, conversationKey: string) => `${workspaceId}\n${conversationKey}`;

export function caretToRestore(left: Selection | undefined, length: number): Selection {
  return left && left.start <= left.end && left.end <= length ? left : { start: length, end: length };
}

// The text lives in the store of unsent messages, so that it outlives the
// box: another tab or workspace shown, or a reload.
// `shown`: whether the box is rendered (the conversation has loaded).
export function useMessageText(box: React.RefObject<HTMLTextAreaElement | null>, workspaceId: string, conversationKey: string, shown: boolean) {
  const text = useUnsent((s) => unsentOf(s.byWorkspace, workspaceId, conversationKey));
  const setText = useCallback(
    (next: string | ((current: string) => string)) => {
      const current = unsentOf(useUnsent.getState().byWorkspace, workspaceId, conversationKey);
      setUnsent(workspaceId, conversationKey, typeof next === "function" ? next(current) : next);
    },
    [workspaceId, conversationKey],
  );
  const [caret, setCaret] = useState(0);
  // Where the caret goes once React has written a changed text.
  const nextCaret = useRef<number | null>(null);
  useLayoutEffect(() => {
    const el = box.current;
    if (el && nextCaret.current !== null) {
      el.setSelectionRange(nextCaret.current, nextCaret.current);
      setCaret(nextCaret.current);
      nextCaret.current = null;
    }
  }, [text]);
  // A box mounted with kept text: the browser put its caret at the start.
  // Put back where it was left; remember where it is when the box goes.
  const key = caretKey(workspaceId, conversationKey);
  const restoreCaret = useCallback(() => {
    const el = box.current;
    if (!el) return;
    const at = caretToRestore(caretsLeft.get(key), el.value.length);
    el.setSelectionRange(at.start, at.end);
    setCaret(at.start);
  }, [box, key]);
  useLayoutEffect(() => {
    const el = box.current;
    if (!shown || !el) return;
    restoreCaret();
    return () => {
      caretsLeft.set(key, { start: el.selectionStart ?? el.value.length, end: el.selectionEnd ?? el.value.length });
    };
  }, [box, key, shown, restoreCaret]);
  // A new text, with the caret where it says.
  const place = (out: { text: string; caret: number }) => {
    nextCaret.current = out.caret;
    setText(out.text);
  };
  // At the caret when the box has the keyboard, else after what is there.
  // The same function for the composer's life: the toolbar's accessories
  // subscribe with it, and a new one each render would have them subscribe
  // (and ask the native side) again at every change of the conversation.
  const insert = useCallback(
    (value: string) => {
      const el = box.current;
      setText((current) => {
        if (!el || document.activeElement !== el) return current ? `${current}${current.endsWith(" ") ? "" : " "}${value}` : value;
        const start = el.selectionStart ?? current.length;
        const end = el.selectionEnd ?? current.length;
        return current.slice(0, start) + value + current.slice(end);
      });
    },
    [box, setText],
  );
  const trackCaret = (e: React.SyntheticEvent<HTMLTextAreaElement>) => setCaret(e.currentTarget.selectionStart ?? 0);
  return { text, setText, caret, setCaret, place, insert, trackCaret, restoreCaret };
}
