// A note written or edited by hand: title, text, tags and importance.
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { Dialog, ErrorText } from "../../components/Dialog";
import { useAction } from "../../components/useAction";
import { projectMemoryCreate, projectMemoryUpdate } from "../../stores/companion/memory";
import { memoryWord } from "./words";

const IMPORTANCE = ["low", "medium", "high"] as const;

export interface Draft {
  id: string | null;
  title: string;
  detail: string;
  tags: string;
  importance: string;
}

export function MemoryDialog({ workspaceId, draft, onClose, onSaved }: { workspaceId: string; draft: Draft; onClose: () => void; onSaved: () => void }) {
  const { t } = useTranslation("memory");
  const [value, setValue] = useState(draft);
  const { busy, error, run } = useAction();
  const tags = value.tags
    .split(",")
    .map((x) => x.trim())
    .filter(Boolean);
  const save = () =>
    run(
      async () => {
        const fields = { title: value.title.trim(), detail: value.detail, summary: value.detail.slice(0, 200), tags, importance: value.importance };
        if (draft.id) await projectMemoryUpdate({ workspaceId, memoryId: draft.id, patch: fields });
        else await projectMemoryCreate({ input: { workspaceId, kind: "note", source: "manual", ...fields } });
      },
      () => {
        onSaved();
        onClose();
      },
    );
  return (
    <Dialog
      title={draft.id ? t("editNote") : t("newNote")}
      onClose={onClose}
      footer={
        <>
          <button type="button" onClick={onClose} disabled={busy}>
            {t("cancel")}
          </button>
          <button type="button" className="primary" disabled={busy || (!value.title.trim() && !value.detail.trim())} onClick={() => void save()}>
            {t("save")}
          </button>
        </>
      }
    >
      <label className="field">
        {t("noteTitle")}
        <input autoFocus value={value.title} onChange={(e) => setValue({ ...value, title: e.target.value })} />
      </label>
      <label className="field">
        {t("noteText")}
        <textarea rows={6} value={value.detail} onChange={(e) => setValue({ ...value, detail: e.target.value })} />
      </label>
      <label className="field">
        {t("tags")}
        <input value={value.tags} onChange={(e) => setValue({ ...value, tags: e.target.value })} />
      </label>
      <label className="field">
        {t("importance")}
        <select value={value.importance} onChange={(e) => setValue({ ...value, importance: e.target.value })}>
          {IMPORTANCE.map((i) => (
            <option key={i} value={i}>
              {memoryWord("importanceName", i)}
            </option>
          ))}
        </select>
      </label>
      <ErrorText error={error} />
    </Dialog>
  );
}
