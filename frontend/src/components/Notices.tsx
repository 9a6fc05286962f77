import { useEffect, type RefObject } from "react";
import { useTranslation } from "react-i18next";
import { dismiss, noticeText, useNotices } from "../stores/notices";
import { NativeErrorBody } from "./Dialog";

// Errors that have no field to stand at, progress and outcomes of long work.
export function Notices() {
  // The hook draws the notices again when the language changes.
  const { t } = useTranslation();
  const notices = useNotices((s) => s.notices);
  // A notice that offers an action (Undo of an archive) stands first: the
  // keyboard reaches its action before any other notice's Dismiss, and
  // within a notice the action comes before Dismiss.
  const shown = [...notices.filter((n) => n.action), ...notices.filter((n) => !n.action)];
  return (
    <section className="notices" aria-label={t("app.notifications")} aria-live="polite">
      {shown.map((n) => (
        <div key={n.id} className={`notice notice-${n.kind}`} role={n.kind === "error" ? "alert" : "status"}>
          {n.kind === "progress" && <span className="spinner" aria-hidden="true" />}
          {/* A paragraph, not a span: in the notice's flex row a span's words
              reach no screen reader of the window's web view. */}
          <p className="notice-text">{n.kind === "error" ? <NativeErrorBody error={noticeText(n.text)} /> : noticeText(n.text)}</p>
          {n.action && (
            <button
              type="button"
              onClick={() => {
                dismiss(n.id);
                n.action?.run();
              }}
            >
              {noticeText(n.action.label)}
            </button>
          )}
          <button type="button" className="icon-button" aria-label={t("app.dismiss")} onClick={() => dismiss(n.id)}>
            ×
          </button>
        </div>
      ))}
    </section>
  );
}

// Elements docked at the bottom of the window (a conversation's composer, the
// approval cards above it) and how far up from the window's bottom each
// reaches: the notices stand above the highest one shown, so a notice never
// covers a Send, Approve or Decline button.
const docked = new Map<Element, number>();

function publishClearance(): void {
  let height = 0;
  for (const h of docked.values()) height = Math.max(height, h);
  document.documentElement.style.setProperty("--notices-clearance", `${Math.ceil(height)}px`);
}

export function useNoticeClearance(ref: RefObject<HTMLElement | null>): void {
  useEffect(() => {
    const node = ref.current;
    if (!node || typeof ResizeObserver === "undefined") return;
    // A hidden tab's composer measures 0.
    const observer = new ResizeObserver(() => {
      const box = node.getBoundingClientRect();
      docked.set(node, box.height > 0 ? Math.max(0, window.innerHeight - box.top) : 0);
      publishClearance();
    });
    observer.observe(node);
    return () => {
      observer.disconnect();
      docked.delete(node);
      publishClearance();
    };
  }, [ref]);
}
