// What the backend of this page does not serve (a browser on the daemon):
// shown where it would be, with the one sentence that says why, so a person
// looking for it learns it is not here rather than finding nothing.
import { useState, type ReactNode } from "react";
import { useTranslation } from "react-i18next";

// A control that cannot act here and says why where a person looks: its
// description for a reader, and on a click or a tap the sentence beside it.
// A phone shows no tooltip, and a disabled button takes no tap, so it is
// marked disabled for assistive technology only and stays reachable.
export function UnavailableButton({ reason, children, className, label }: { reason: string; children: ReactNode; className?: string; label?: string }) {
  const [told, setTold] = useState(false);
  return (
    <>
      <button type="button" className={className} aria-label={label} aria-disabled="true" title={reason} aria-description={reason} onClick={() => setTold(true)}>
        {children}
      </button>
      {told && (
        <span className="unavailable-reason" role="status">
          {reason}
        </span>
      )}
    </>
  );
}

export function NotServedButton({ children, className }: { children: ReactNode; className?: string }) {
  const { t } = useTranslation();
  return (
    <UnavailableButton className={className} reason={t("app.notServedHere")}>
      {children}
    </UnavailableButton>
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
