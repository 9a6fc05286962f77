// A file's path for one action: typed, or picked with "Choose…" in the
// window's own dialog. A typed path is taken only inside a mounted folder; a
// picked one anywhere. A browser has no such dialog, so there the button
// stays, disabled, saying why.
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { NotServedButton } from "../../components/NotServed";
import { errorText } from "../../stores/errors";
import { canChooseFiles, chooseFile } from "../../stores/shell";

interface Props {
  label: string;
  action: string;
  value: string;
  onChange: (value: string) => void;
  onSubmit: () => void;
  onError: (error: string) => void;
  // A save dialog (the file may not be there yet) rather than an open one.
  save?: boolean;
  disabled?: boolean;
}

export function PathForm({ label, action, value, onChange, onSubmit, onError, save = false, disabled = false }: Props) {
  const { t } = useTranslation("chat");
  const [choosing, setChoosing] = useState(false);
  const choose = async () => {
    setChoosing(true);
    try {
      const picked = await chooseFile(label, save);
      if (picked) onChange(picked);
    } catch (e) {
      onError(errorText(e));
    } finally {
      setChoosing(false);
    }
  };
  return (
    <form
      className="vchat-form"
      aria-label={label}
      onSubmit={(e) => {
        e.preventDefault();
        onSubmit();
      }}
    >
      <input aria-label={label} placeholder="/home/…" value={value} onChange={(e) => onChange(e.target.value)} />
      <div className="vchat-form-buttons">
        {canChooseFiles() ? (
          <button type="button" className="small" disabled={choosing} onClick={() => void choose()}>
            {t("choose")}
          </button>
        ) : (
          <NotServedButton className="small">{t("choose")}</NotServedButton>
        )}
        <button type="submit" className="small" disabled={disabled || choosing || !value.trim()}>
          {action}
        </button>
      </div>
    </form>
  );
}
