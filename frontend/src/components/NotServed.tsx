// What the backend of this page does not serve (a browser on the daemon):
// shown where it would be, disabled, with the one sentence that says why, so
// a person looking for it learns it is not here rather than finding nothing.
import type { ReactNode } from "react";
import { useTranslation } from "react-i18next";

export function NotServedButton({ children, className }: { children: ReactNode; className?: string }) {
  const { t } = useTranslation();
  return (
    <button type="button" className={className} disabled title={t("app.notServedHere")} aria-description={t("app.notServedHere")}>
      {children}
    </button>
  );
}

export function NotServedNote() {
  const { t } = useTranslation();
  return <p className="settings-hint not-served">{t("app.notServedHere")}</p>;
}

// A panel's heading with the sentence in place of its controls.
export function NotServedPanel({ title }: { title: string }) {
  return (
    <>
      <h4>{title}</h4>
      <NotServedNote />
    </>
  );
}
