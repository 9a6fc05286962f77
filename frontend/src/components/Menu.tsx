// A button that opens a menu of actions (role "menu" with "menuitem"s),
// driven by keyboard as well as pointer. The menu is drawn on top of the
// whole page beside its button, so rows after the button's own (each a
// layer of its own in a virtual list) never cover it.
import { useEffect, useId, useLayoutEffect, useRef, useState, type ReactNode } from "react";
import { createPortal } from "react-dom";

export interface MenuItem {
  label: string;
  onSelect: () => void;
  disabled?: boolean;
  // why it is disabled, read with it
  description?: string;
  danger?: boolean;
}

type MenuEntries = (MenuItem | "separator")[];

interface MenuButtonProps {
  label: string; // the button's accessible name
  // Or made when the menu opens: a list of many rows, each with its menu,
  // then builds none of them to draw itself.
  items: MenuEntries | (() => MenuEntries);
  children?: ReactNode;
  className?: string;
}

export function MenuButton({ label, items, children, className }: MenuButtonProps) {
  const [open, setOpen] = useState(false);
  const id = useId();
  const button = useRef<HTMLButtonElement>(null);
  const menu = useRef<HTMLDivElement>(null);
  const [place, setPlace] = useState<{ top: number; left: number } | null>(null);

  // Below the button, its right edges aligned; above it when there is no room
  // below; always inside the window.
  useLayoutEffect(() => {
    if (!open) {
      setPlace(null);
      return;
    }
    const measure = () => {
      const b = button.current?.getBoundingClientRect();
      const m = menu.current;
      if (!b || !m) return;
      const width = m.offsetWidth;
      const height = m.offsetHeight;
      const left = Math.max(4, Math.min(b.right - width, window.innerWidth - width - 4));
      const below = b.bottom + 2;
      const top = below + height > window.innerHeight - 4 && b.top - height - 2 >= 4 ? b.top - height - 2 : Math.max(4, Math.min(below, window.innerHeight - height - 4));
      setPlace({ top, left });
    };
    measure();
    window.addEventListener("resize", measure);
    window.addEventListener("scroll", measure, true);
    return () => {
      window.removeEventListener("resize", measure);
      window.removeEventListener("scroll", measure, true);
    };
  }, [open]);

  useEffect(() => {
    if (!open) return;
    menu.current?.querySelector<HTMLElement>('[role="menuitem"]:not([aria-disabled="true"])')?.focus({ preventScroll: true });
    const away = (event: MouseEvent) => {
      if (!menu.current?.contains(event.target as Node) && !button.current?.contains(event.target as Node)) setOpen(false);
    };
    document.addEventListener("mousedown", away);
    return () => document.removeEventListener("mousedown", away);
  }, [open]);

  const close = () => {
    setOpen(false);
    button.current?.focus();
  };
  const onKeyDown = (event: React.KeyboardEvent) => {
    const entries = Array.from(menu.current?.querySelectorAll<HTMLElement>('[role="menuitem"]') ?? []);
    const at = entries.indexOf(document.activeElement as HTMLElement);
    if (event.key === "Escape") {
      event.stopPropagation();
      close();
    } else if (event.key === "ArrowDown") {
      event.preventDefault();
      entries[(at + 1) % entries.length]?.focus();
    } else if (event.key === "ArrowUp") {
      event.preventDefault();
      entries[(at - 1 + entries.length) % entries.length]?.focus();
    } else if (event.key === "Tab") {
      // The menu lies outside the page's order: Tab goes back to its button.
      event.preventDefault();
      close();
    }
  };

  return (
    <span className={`menu-anchor ${className ?? ""}`}>
      <button
        ref={button}
        type="button"
        className="icon-button"
        aria-label={label}
        aria-haspopup="menu"
        aria-expanded={open}
        aria-controls={open ? id : undefined}
        onClick={() => setOpen((v) => !v)}
      >
        {children ?? "⋯"}
      </button>
      {open &&
        createPortal(
          <div
            ref={menu}
            id={id}
            role="menu"
            aria-label={label}
            className="menu"
            data-popup=""
            style={place ?? { top: 0, left: 0 }}
            onKeyDown={onKeyDown}
          >
            {(typeof items === "function" ? items() : items).map((item, index) =>
              item === "separator" ? (
                <div key={`s${index}`} role="separator" className="menu-separator" />
              ) : (
                <button
                  key={item.label}
                  type="button"
                  role="menuitem"
                  className={item.danger ? "menu-item danger" : "menu-item"}
                  aria-disabled={item.disabled || undefined}
                  aria-description={item.description}
                  title={item.description}
                  tabIndex={-1}
                  onClick={() => {
                    if (item.disabled) return;
                    close();
                    item.onSelect();
                  }}
                >
                  {item.label}
                </button>
              ),
            )}
          </div>,
          document.body,
        )}
    </span>
  );
}
