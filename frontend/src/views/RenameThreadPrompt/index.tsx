// Asks for a session's new title; stays open with the error when saving fails.
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { ActionButtons, Dialog, ErrorText } from "../../components/Dialog";
import { useAction } from "../../components/useAction";
import { nowT, registerStrings } from "../../i18n";
import { strings } from "./strings";
import { pageErrorText } from "../../i18n/pageError";

registerStrings("renameThread", strings);

interface RenameThreadPromptProps {
  initial: string;
  onSave: (title: string) => Promise<void>;
  onClose: () => void;
}

export function RenameThreadPrompt({ initial, onSave, onClose }: RenameThreadPromptProps) {
  const { t } = useTranslation("renameThread");
  const [value, setValue] = useState(initial);
  // A second Enter while saving is ignored.
  const { busy, error, run, setError } = useAction();
  const save = () => {
    if (!value.trim()) return setError(pageErrorText(() => nowT(t)("empty")));
    void run(() => onSave(value.trim()), onClose);
  };
  return (
    <Dialog title={t("title")} onClose={onClose} footer={<ActionButtons label={t("save")} busy={busy} onAction={save} onCancel={onClose} />}>
      <form
        onSubmit={(e) => {
          e.preventDefault();
          save();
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
