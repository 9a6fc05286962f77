// The composer's writing helpers bound to its box: the settings' fences and
// lists applied on Space, Enter, a backtick over a selection and a paste.
import { useLayoutEffect, useMemo, useRef } from "react";
import { editorOptions, onBacktick, onEnter, onPaste, onSpace, type Edit } from "../../stores/conversations/editing";
import { useSettings } from "../../stores/settings";

export function useWritingHelpers(box: React.RefObject<HTMLTextAreaElement | null>, text: string, setText: (text: string) => void) {
  const settings = useSettings((s) => s.settings);
  const options = useMemo(() => editorOptions(settings as Record<string, unknown> | null), [settings]);
  // The selection to set once React has written the edited text.
  const selection = useRef<Edit | null>(null);
  useLayoutEffect(() => {
    const el = box.current;
    const edit = selection.current;
    if (!el || !edit || el.value !== edit.text) return;
    el.setSelectionRange(edit.start, edit.end);
    selection.current = null;
  }, [text, box]);
  const apply = (edit: Edit | null, e: { preventDefault(): void }): boolean => {
    if (!edit) return false;
    e.preventDefault();
    selection.current = edit;
    setText(edit.text);
    return true;
  };
  return {
    // A key the helpers took; `newline` says whether Enter makes a new line here.
    onKey(e: React.KeyboardEvent<HTMLTextAreaElement>, newline: boolean): boolean {
      if (e.nativeEvent.isComposing || e.altKey || e.ctrlKey || e.metaKey) return false;
      const el = e.currentTarget;
      const start = el.selectionStart ?? 0;
      const end = el.selectionEnd ?? start;
      if (e.key === " ") return apply(onSpace(el.value, start, end, options), e);
      if (e.key === "`") return apply(onBacktick(el.value, start, end, options), e);
      if (e.key === "Enter") return apply(onEnter(el.value, start, end, options, newline), e);
      return false;
    },
    onPaste(e: React.ClipboardEvent<HTMLTextAreaElement>): boolean {
      const pasted = e.clipboardData.getData("text/plain");
      if (!pasted) return false;
      const el = e.currentTarget;
      return apply(onPaste(el.value, el.selectionStart ?? 0, el.selectionEnd ?? 0, pasted, options), e);
    },
  };
}
