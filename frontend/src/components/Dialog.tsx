// A modal dialog: role "dialog" named by its title, focus moved inside and
// given back on close, Escape closes, Tab stays within.
import { useEffect, useId, useRef, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { knownNativeError, type FieldNames } from "../i18n/nativeErrors";

interface DialogProps {
  title: string;
  onClose: () => void;
  children: ReactNode;
  footer?: ReactNode;
  wide?: boolean;
  // A dialog that must be answered (a locked panel) has no close by Escape.
  dismissable?: boolean;
}

// Controls taken out of the tab order (tabindex -1, e.g. the other items of
// a list moved through with the arrow keys) are not where Tab wraps to.
const FOCUSABLE = ["button", "[href]", "input", "select", "textarea", "[tabindex]"].map((s) => `${s}:not([tabindex="-1"])`).join(", ");

export function Dialog({ title, onClose, children, footer, wide, dismissable = true }: DialogProps) {
  const titleId = useId();
  const ref = useRef<HTMLDivElement>(null);
  const close = useRef(onClose);
  close.current = onClose;

  useEffect(() => {
    const before = document.activeElement as HTMLElement | null;
    const node = ref.current;
    const first = node?.querySelector<HTMLElement>("[autofocus], " + FOCUSABLE);
    (first ?? node)?.focus();
    return () => before?.focus?.();
  }, []);

  const onKeyDown = (event: React.KeyboardEvent) => {
    if (event.key === "Escape" && dismissable) {
      event.stopPropagation();
      close.current();
      return;
    }
    if (event.key !== "Tab" || !ref.current) return;
    const items = Array.from(ref.current.querySelectorAll<HTMLElement>(FOCUSABLE)).filter((e) => !e.matches(":disabled"));
    const first = items[0];
    const last = items[items.length - 1];
    if (!first || !last) return;
    if (event.shiftKey && document.activeElement === first) {
      event.preventDefault();
      last.focus();
    } else if (!event.shiftKey && document.activeElement === last) {
      event.preventDefault();
      first.focus();
    }
  };

  return (
    <div className="dialog-backdrop" onMouseDown={(e) => e.target === e.currentTarget && dismissable && close.current()}>
      <div
        ref={ref}
        className={wide ? "dialog dialog-wide" : "dialog"}
        role="dialog"
        aria-modal="true"
        aria-labelledby={titleId}
        tabIndex={-1}
        onKeyDown={onKeyDown}
      >
        <h2 id={titleId} className="dialog-title">
          {title}
        </h2>
        <div className="dialog-body">{children}</div>
        {footer && <div className="dialog-footer">{footer}</div>}
      </div>
    </div>
  );
}

// The text of a failed action, shown where the user acted.
// A failure's text; a known native message in the page's language, a field
// it names by `names`.
export function ErrorText({ error, id, names }: { error: string | null | undefined; id?: string; names?: FieldNames }) {
  if (!error) return null;
  return (
    <p className="error-text" role="alert" id={id}>
      {knownNativeError(error, names) ?? error}
    </p>
  );
}

// The footer of a dialog that runs one action: Cancel, and the action's
// button, which says it is working while the action runs. Without `onAction`
// the button submits the dialog's form.
export function ActionButtons({ label, busy, danger, onAction, onCancel }: { label: string; busy: boolean; danger?: boolean; onAction?: () => void; onCancel: () => void }) {
  const { t } = useTranslation();
  return (
    <>
      <button type="button" onClick={onCancel} disabled={busy}>
        {t("app.cancel")}
      </button>
      <button type={onAction ? "button" : "submit"} className={danger ? "danger" : "primary"} onClick={onAction} disabled={busy} aria-busy={busy}>
        {busy ? t("app.busy") : label}
      </button>
    </>
  );
}
