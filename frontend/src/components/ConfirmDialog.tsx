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
  // Why the action has to wait: while set, it cannot be confirmed.
  waitReason?: string | null;
}

// Asks before something that cannot be undone; stays open with the error
// text when the action fails.
export function ConfirmDialog({ title, body, confirmLabel, danger, onConfirm, onClose, children, waitReason }: ConfirmDialogProps) {
  const { busy, error, run: start } = useAction();
  const run = () => start(onConfirm, onClose);
  return (
    <Dialog
      title={title}
      onClose={onClose}
      footer={<ActionButtons label={confirmLabel} busy={busy} danger={danger} held={!!waitReason} onAction={run} onCancel={onClose} />}
    >
      <p>{body}</p>
      {children}
      {waitReason && (
        <p className="muted" role="status">
          {waitReason}
        </p>
      )}
      <ErrorText error={error} />
    </Dialog>
  );
}
