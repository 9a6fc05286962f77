// A form whose Save button turns disabled once pressed (saving, then nothing
// left to save) would drop keyboard focus to the page's body, out of the
// dialog: Escape and Tab would no longer work from there. The form takes the
// focus back instead, so the next Tab goes on inside it. Spread the answer on
// the form element.
import { useEffect, useRef } from "react";

export function useKeepFocus() {
  const ref = useRef<HTMLFormElement>(null);
  const inside = useRef(false);
  useEffect(() => {
    const active = document.activeElement;
    if (inside.current && (!active || active === document.body)) ref.current?.focus({ preventScroll: true });
  });
  return {
    ref,
    tabIndex: -1,
    onFocus: () => {
      inside.current = true;
    },
    // Focus that went to nothing (a control disabled under it) still counts as inside.
    onBlur: (e: React.FocusEvent) => {
      inside.current = !e.relatedTarget || e.currentTarget.contains(e.relatedTarget as Node);
    },
  };
}
