// Asks for a session's new title; stays open with the error when saving fails.
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { Dialog, ErrorText } from "../../components/Dialog";
import { registerStrings } from "../../i18n";
import { errorText } from "../../native";

registerStrings("renameThread", {
  en: { title: "Rename session", label: "Title", save: "Save", cancel: "Cancel", empty: "The title cannot be empty." },
  zh: { title: "重命名会话", label: "标题", save: "保存", cancel: "取消", empty: "标题不能为空。" },
});

// The texts of another one-name prompt (a new folder) that asks the same way.
export interface PromptTexts {
  title: string;
  label: string;
  save: string;
  empty: string;
}

interface RenameThreadPromptProps {
  initial: string;
  onSave: (title: string) => Promise<void>;
  onClose: () => void;
  texts?: PromptTexts;
}

export function RenameThreadPrompt({ initial, onSave, onClose, texts }: RenameThreadPromptProps) {
  const { t: translate } = useTranslation("renameThread");
  const t = (key: keyof PromptTexts | "cancel") => (key !== "cancel" && texts ? texts[key] : translate(key));
  const [value, setValue] = useState(initial);
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const save = async () => {
    if (!value.trim()) return setError(t("empty"));
    setBusy(true);
    setError(null);
    try {
      await onSave(value.trim());
      onClose();
    } catch (e) {
      setError(errorText(e));
      setBusy(false);
    }
  };
  return (
    <Dialog
      title={t("title")}
      onClose={onClose}
      footer={
        <>
          <button type="button" onClick={onClose} disabled={busy}>
            {t("cancel")}
          </button>
          <button type="button" className="primary" onClick={() => void save()} disabled={busy}>
            {t("save")}
          </button>
        </>
      }
    >
      <form
        onSubmit={(e) => {
          e.preventDefault();
          void save();
        }}
      >
        <label className="field">
          <span>{t("label")}</span>
          <input type="text" value={value} onChange={(e) => setValue(e.target.value)} autoFocus />
        </label>
      </form>
      <ErrorText error={error} />
    </Dialog>
  );
}

export default RenameThreadPrompt;
