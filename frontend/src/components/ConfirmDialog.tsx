import type { ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { Dialog, ErrorText } from "./Dialog";
import { useAction } from "./useAction";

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
  const { busy, error, run: start } = useAction();
  const run = () => start(onConfirm, onClose);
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
