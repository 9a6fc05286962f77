import { useState, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { errorText } from "../native";
import { Dialog, ErrorText } from "./Dialog";

interface ConfirmDialogProps {
  title: string;
  body: string;
  confirmLabel: string;
  danger?: boolean;
  onConfirm: () => Promise<void>;
  onClose: () => void;
  // Choices that go with the action (shown under the body).
  children?: ReactNode;
}

// Asks before something that cannot be undone; stays open with the error
// text when the action fails.
export function ConfirmDialog({ title, body, confirmLabel, danger, onConfirm, onClose, children }: ConfirmDialogProps) {
  const { t } = useTranslation();
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const run = async () => {
    setBusy(true);
    setError(null);
    try {
      await onConfirm();
      onClose();
    } catch (e) {
      setError(errorText(e));
      setBusy(false);
    }
  };
  return (
    <Dialog
      title={title}
      onClose={onClose}
      footer={
        <>
          <button type="button" onClick={onClose} disabled={busy}>
            {t("app.cancel")}
          </button>
          <button type="button" className={danger ? "danger" : "primary"} onClick={run} disabled={busy} aria-busy={busy}>
            {busy ? t("app.busy") : confirmLabel}
          </button>
        </>
      }
    >
      <p>{body}</p>
      {children}
      <ErrorText error={error} />
    </Dialog>
  );
}
