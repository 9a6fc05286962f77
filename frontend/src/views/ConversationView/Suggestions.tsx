// A list of suggestions under a text field (the composer's "/" and "@"
// picker, the model list): the field keeps the focus, the arrow keys move the
// active option, Enter or Tab takes it, Escape closes the list.
import { useEffect, useRef, useState } from "react";

export interface Suggestion {
  key: string;
  label: string;
  detail?: string | null;
  badge?: string;
}

// The active option and the keys that move it; `onKey` answers whether it
// handled the key, so the field's own keys (Enter sends) run otherwise.
export function useSuggestionKeys(count: number, resetOn: string) {
  const [active, setActive] = useState(0);
  useEffect(() => setActive(0), [resetOn]);
  const at = count === 0 ? -1 : Math.min(active, count - 1);
  const onKey = (e: React.KeyboardEvent, pick: (index: number) => void, dismiss: () => void): boolean => {
    if (e.nativeEvent.isComposing) return false;
    if (e.key === "Escape") {
      e.preventDefault();
      e.stopPropagation();
      dismiss();
      return true;
    }
    if (count === 0) return false;
    if (e.key === "ArrowDown" || e.key === "ArrowUp") {
      e.preventDefault();
      setActive((at + (e.key === "ArrowDown" ? 1 : count - 1)) % count);
      return true;
    }
    if ((e.key === "Enter" && !e.shiftKey) || e.key === "Tab") {
      e.preventDefault();
      pick(at);
      return true;
    }
    return false;
  };
  return { active: at, setActive, onKey };
}

export const optionId = (listId: string, index: number) => `${listId}-opt-${index}`;

interface SuggestionListProps {
  id: string;
  label: string;
  items: Suggestion[];
  active: number;
  onPick: (index: number) => void;
  onHover: (index: number) => void;
  // Shown instead of the options (loading, nothing found).
  status?: string | null;
}

export function SuggestionList({ id, label, items, active, onPick, onHover, status }: SuggestionListProps) {
  const list = useRef<HTMLUListElement>(null);
  useEffect(() => {
    list.current?.querySelector(`#${CSS.escape(optionId(id, active))}`)?.scrollIntoView({ block: "nearest" });
  }, [active, id]);
  return (
    <div className="suggestions">
      {status && items.length === 0 ? (
        <p className="muted suggestions-status" role="status">
          {status}
        </p>
      ) : (
        // The list scrolls itself, and a keyboard can reach it to scroll it
        // (Tab in the field takes an option instead).
        <ul ref={list} id={id} role="listbox" aria-label={label} className="suggestions-list" tabIndex={0}>
          {items.map((item, i) => (
            <li
              key={item.key}
              id={optionId(id, i)}
              role="option"
              aria-selected={i === active}
              className={i === active ? "active" : undefined}
              // The field keeps the focus while an option is taken.
              onMouseDown={(e) => e.preventDefault()}
              onMouseEnter={() => onHover(i)}
              onClick={() => onPick(i)}
            >
              <span className="suggestion-label">{item.label}</span>
              {item.badge && <span className="suggestion-badge">{item.badge}</span>}
              {item.detail && <span className="muted suggestion-detail">{item.detail}</span>}
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}
