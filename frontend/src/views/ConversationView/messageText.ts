// The composer's message and its caret: the caret a change of the text
// moves is placed once React has written the text, and text from elsewhere
// (another view, the toolbar's accessories) goes in where the caret is.
import { useCallback, useLayoutEffect, useRef, useState } from "react";
import { setUnsent, unsentOf, useUnsent } from "../../stores/keptUnsent";

// The text lives in the store of unsent messages, so that it outlives the
// box: another tab or workspace shown, or a reload.
export function useMessageText(box: React.RefObject<HTMLTextAreaElement | null>, workspaceId: string, conversationKey: string) {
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
  return { text, setText, caret, setCaret, place, insert, trackCaret };
}
