import { useTranslation } from "react-i18next";
import { dismiss, useNotices } from "../stores/notices";

// Errors that have no field to stand at, progress and outcomes of long work.
export function Notices() {
  const { t } = useTranslation();
  const notices = useNotices((s) => s.notices);
  return (
    <section className="notices" aria-label={t("app.notifications")} aria-live="polite">
      {notices.map((n) => (
        <div key={n.id} className={`notice notice-${n.kind}`} role={n.kind === "error" ? "alert" : "status"}>
          {n.kind === "progress" && <span className="spinner" aria-hidden="true" />}
          <span className="notice-text">{n.text}</span>
          <button type="button" className="icon-button" aria-label={t("app.dismiss")} onClick={() => dismiss(n.id)}>
            ×
          </button>
        </div>
      ))}
    </section>
  );
}
