import type { ReactNode } from "react";
import { ActionButtons, Dialog, ErrorText } from "./Dialog";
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
  const { busy, error, run: start } = useAction();
  const run = () => start(onConfirm, onClose);
  return (
    <Dialog
      title={title}
      onClose={onClose}
      footer={<ActionButtons label={confirmLabel} busy={busy} danger={danger} onAction={run} onCancel={onClose} />}
    >
      <p>{body}</p>
      {children}
      <ErrorText error={error} />
    </Dialog>
  );
}
