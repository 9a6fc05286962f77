// The session folders' one dialog: a name, a place in the folder tree, or
// both (a new folder). Stays open with the catalog's error when the change
// is refused.
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { ActionButtons, Dialog, ErrorText } from "../../components/Dialog";
import { useAction } from "../../components/useAction";
import type { FolderRow } from "../../stores/sessionCatalog";
import { pageErrorText } from "../../i18n/pageError";
import { nowT } from "../../i18n";

interface FolderDialogProps {
  title: string;
  saveLabel: string;
  // The name field, with its first value; absent: no name is asked.
  name?: string;
  // The place field: its label, its first value (null: the top level, or no
  // folder) and the folders it offers.
  place?: { label: string; topLabel: string; initial: string | null; folders: FolderRow[] };
  onSave: (name: string, place: string | null) => Promise<void>;
  onClose: () => void;
}

export function folderLabel(row: Pick<FolderRow, "path">): string {
  return row.path.join(" › ");
}

export function FolderDialog({ title, saveLabel, name: initialName, place, onSave, onClose }: FolderDialogProps) {
  const { t } = useTranslation("conversation");
  const [name, setName] = useState(initialName ?? "");
  const [where, setWhere] = useState(place?.initial ?? "");
  const { busy, error, run, setError } = useAction();
  const save = () => {
    if (initialName !== undefined && !name.trim()) return setError(pageErrorText(() => nowT(t)("folderNameEmpty")));
    void run(() => onSave(name.trim(), where || null), onClose);
  };
  return (
    <Dialog
      title={title}
      onClose={onClose}
      footer={<ActionButtons label={saveLabel} busy={busy} onAction={save} onCancel={onClose} />}
    >
      <form
        onSubmit={(e) => {
          e.preventDefault();
          save();
        }}
      >
        {initialName !== undefined && (
          <label className="field">
            <span>{t("folderName")}</span>
            <input type="text" value={name} maxLength={120} onChange={(e) => setName(e.target.value)} autoFocus />
          </label>
        )}
        {place && (
          <label className="field">
            <span>{place.label}</span>
            <select value={where} onChange={(e) => setWhere(e.target.value)} autoFocus={initialName === undefined}>
              <option value="">{place.topLabel}</option>
              {place.folders.map((f) => (
                <option key={f.id} value={f.id}>
                  {folderLabel(f)}
                </option>
              ))}
            </select>
          </label>
        )}
      </form>
      <ErrorText error={error} />
    </Dialog>
  );
}

export default FolderDialog;
