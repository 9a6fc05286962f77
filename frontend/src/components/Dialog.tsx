// A modal dialog: role "dialog" named by its title, focus moved inside and
// given back on close, Escape closes, Tab stays within.
import { useEffect, useId, useRef, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { nativeErrorParts, type FieldNames } from "../i18n/nativeErrors";

interface DialogProps {
  title: string;
  onClose: () => void;
  children: ReactNode;
  footer?: ReactNode;
  wide?: boolean;
  // A dialog that must be answered (a locked panel) has no close by Escape.
  dismissable?: boolean;
  // A Close button beside the title, for a dialog with no other way out in view.
  closeButton?: boolean;
  // Where the focus goes on close when not back where it was (what the
  // dialog made); null or nothing in the page: back where it was.
  focusOnClose?: () => HTMLElement | null;
}

// Controls taken out of the tab order (tabindex -1, e.g. the other items of
// a list moved through with the arrow keys) are not where Tab wraps to.
const FOCUSABLE = ["button", "[href]", "input", "select", "textarea", "[tabindex]"].map((s) => `${s}:not([tabindex="-1"])`).join(", ");

// The open dialogs, innermost last: Escape and a Tab from nowhere belong to
// the innermost one.
const openDialogs: HTMLElement[] = [];

// Outside a dialog but part of it: a menu or list it opened, drawn on top.
const POPUP = "[data-popup]";

export function Dialog({ title, onClose, children, footer, wide, dismissable = true, closeButton = false, focusOnClose }: DialogProps) {
  const { t } = useTranslation();
  const titleId = useId();
  const ref = useRef<HTMLDivElement>(null);
  const close = useRef(onClose);
  close.current = onClose;
  const canDismiss = useRef(dismissable);
  canDismiss.current = dismissable;
  const focusTarget = useRef(focusOnClose);
  focusTarget.current = focusOnClose;

  useEffect(() => {
    const before = document.activeElement as HTMLElement | null;
    const node = ref.current;
    if (node) openDialogs.push(node);
    const first = node?.querySelector<HTMLElement>("[autofocus], " + FOCUSABLE);
    (first ?? node)?.focus();
    // A control that turns disabled or goes away under the focus drops it to
    // the page's body; Escape and Tab from there still belong to the dialog.
    const fromNowhere = (event: KeyboardEvent) => {
      if (!node || openDialogs[openDialogs.length - 1] !== node || event.defaultPrevented) return;
      const active = document.activeElement;
      const lost = !active || active === document.body || !(node.contains(active) || active.closest(POPUP));
      if (!lost) return;
      if (event.key === "Escape" && canDismiss.current) {
        event.preventDefault();
        close.current();
      } else if (event.key === "Tab") {
        event.preventDefault();
        (node.querySelector<HTMLElement>(FOCUSABLE) ?? node).focus();
      }
    };
    document.addEventListener("keydown", fromNowhere);
    return () => {
      document.removeEventListener("keydown", fromNowhere);
      const at = node ? openDialogs.indexOf(node) : -1;
      if (at >= 0) openDialogs.splice(at, 1);
      const made = focusTarget.current?.();
      if (made?.isConnected) made.focus();
      else before?.focus?.();
    };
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
        <div className="dialog-head">
          <h2 id={titleId} className="dialog-title">
            {title}
          </h2>
          {closeButton && dismissable && (
            <button type="button" className="icon-button dialog-close" aria-label={t("app.close")} title={t("app.close")} onClick={() => close.current()}>
              ×
            </button>
          )}
        </div>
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
      <NativeErrorBody error={error} names={names} />
    </p>
  );
}

// A failure's sentence, with the native text beside it when that leads with a code.
export function NativeErrorBody({ error, names }: { error: string; names?: FieldNames }) {
  // Drawn again when the language changes: a failure kept in a dialog's
  // state is said in the language of the moment.
  useTranslation();
  const { sentence, native } = nativeErrorParts(error, names);
  return (
    <>
      {sentence}
      {native && (
        <>
          {" "}
          <code className="native-text">{native}</code>
        </>
      )}
    </>
  );
}

// The footer of a dialog that runs one action: Cancel, and the action's
// button, which says it is working while the action runs. Without `onAction`
// the button submits the dialog's form.
export function ActionButtons({
  label,
  busy,
  danger,
  held,
  onAction,
  onCancel,
}: {
  label: string;
  busy: boolean;
  danger?: boolean;
  // The action cannot be taken yet (the reason is shown beside it).
  held?: boolean;
  onAction?: () => void;
  onCancel: () => void;
}) {
  const { t } = useTranslation();
  return (
    <>
      <button type="button" onClick={onCancel} disabled={busy}>
        {t("app.cancel")}
      </button>
      <button type={onAction ? "button" : "submit"} className={danger ? "danger" : "primary"} onClick={onAction} disabled={busy || held} aria-busy={busy}>
        {busy ? t("app.busy") : label}
      </button>
    </>
  );
}
