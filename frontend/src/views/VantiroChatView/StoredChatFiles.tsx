// The service's chats and files through files of this machine: a file of
// chats imported, the open chat exported to a file, a file uploaded.
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { vantiroOwuiChatsImport, vantiroOwuiFileUpload, vantiroReadTextFile, vantiroWriteTextFile } from "../../stores/companion/chat";
import type { ChatThread } from "./model";
import { chatFile, chatsOfFile, storedId } from "./owui";
import { PathForm } from "./PathForm";

interface Props {
  auth: { owuiToken: string; owuiBase: string };
  active: ChatThread | null;
  model: string;
  busy: boolean;
  // Runs a task as the stored chats' one busy action.
  work: (task: () => Promise<void>) => Promise<void>;
  relist: () => Promise<void>;
  onNote: (note: string) => void;
  onError: (error: string) => void;
}

export function StoredChatFiles({ auth, active, model, busy, work, relist, onNote, onError }: Props) {
  const { t } = useTranslation("chat");
  const [importPath, setImportPath] = useState("");
  const [exportPath, setExportPath] = useState("");
  const [uploadPath, setUploadPath] = useState("");

  // A file of chats (as "Save this chat to the file" writes them) goes to the service.
  const importFile = () =>
    work(async () => {
      const file = importPath.trim();
      const chats = chatsOfFile(await vantiroReadTextFile({ path: file }));
      if (!chats) throw new Error(t("owuiImportUnreadable", { file }));
      await vantiroOwuiChatsImport({ ...auth, chats });
      await relist();
      onNote(t("owuiImported", { count: chats.length, file }));
    });

  const exportFile = () =>
    work(async () => {
      if (!active) return;
      const file = exportPath.trim();
      await vantiroWriteTextFile({ path: file, content: chatFile(active, model) });
      onNote(t("owuiExported", { name: active.title, file }));
    });

  const upload = () =>
    work(async () => {
      const file = uploadPath.trim();
      const answer = storedId(await vantiroOwuiFileUpload({ ...auth, path: file }));
      onNote(t("owuiUploaded", { name: file.split("/").pop() || file, id: answer ?? "?" }));
    });

  return (
    <details>
      <summary>{t("owuiFiles")}</summary>
      <PathForm label={t("owuiImportPath")} action={t("owuiImport")} value={importPath} onChange={setImportPath} onSubmit={() => void importFile()} onError={onError} disabled={busy} />
      <PathForm
        label={t("owuiExportPath")}
        action={t("owuiExport")}
        value={exportPath}
        onChange={setExportPath}
        onSubmit={() => void exportFile()}
        onError={onError}
        save
        disabled={busy || !active || active.turns.length === 0}
      />
      <PathForm label={t("owuiUploadPath")} action={t("owuiUpload")} value={uploadPath} onChange={setUploadPath} onSubmit={() => void upload()} onError={onError} disabled={busy} />
    </details>
  );
}
