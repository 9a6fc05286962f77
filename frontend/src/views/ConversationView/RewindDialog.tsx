// Asks before a conversation is rewound to one of the person's messages,
// with the files the turns since changed exported first where served. The
// message comes back to the composer, to be sent again or changed.
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { engineName } from "../../i18n";
import { ConfirmDialog } from "../../components/ConfirmDialog";
import { exportRewindFilesAvailable } from "../../stores/conversations/served";
import { insertIntoComposer } from "../../stores/conversations/composerBridge";
import { rewindConversation, rewindPoint, type Conversation } from "../../stores/conversations";

interface RewindDialogProps {
  conversationKey: string;
  workspaceId: string;
  c: Conversation;
  // The user message rewound to.
  itemId: string;
  // The label of the exported files: the conversation's title.
  shownTitle: string;
  // Whether a turn still runs: the dialog waits for it to end.
  idle: boolean;
  onClose: () => void;
}

export function RewindDialog({ conversationKey, workspaceId, c, itemId, shownTitle, idle, onClose }: RewindDialogProps) {
  const { t } = useTranslation("conversation");
  const { t: tApp } = useTranslation();
  const [exportFiles, setExportFiles] = useState(true);
  const at = rewindPoint(c.view.items, itemId);
  if (!at) return null;
  return (
    <ConfirmDialog
      title={t("rewindTitle")}
      body={t("rewindBody", { text: at.text.slice(0, 80) })}
      confirmLabel={t("rewind")}
      danger
      waitReason={idle ? null : t("rewindWaits")}
      onConfirm={async () => {
        const text = await rewindConversation(conversationKey, itemId, { exportFiles, label: shownTitle || engineName(c.engine) });
        insertIntoComposer(workspaceId, text);
      }}
      onClose={onClose}
    >
      {at.changedFiles.length > 0 &&
        (exportRewindFilesAvailable() ? (
          <label className="rewind-export">
            <input type="checkbox" checked={exportFiles} onChange={(e) => setExportFiles(e.target.checked)} /> {t("rewindExport", { count: at.changedFiles.length })}
          </label>
        ) : (
          <label className="rewind-export" title={tApp("app.notServedHere")}>
            <input type="checkbox" checked={false} disabled aria-description={tApp("app.notServedHere")} /> {t("rewindExport", { count: at.changedFiles.length })}
          </label>
        ))}
    </ConfirmDialog>
  );
}
