// The map's stored documents and the relationship scan's files, each edited
// as JSON text and saved back with a backup first unless declined.
import { useState, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { ErrorText } from "../../components/Dialog";
import { useAction } from "../../components/useAction";
import type { ProjectMapReadResponse, ProjectMapRelationshipReadResponse } from "../../native/commands.generated";
import { projectMapRelationshipWriteSnapshot, projectMapWriteSnapshot } from "../../stores/companion/projectMap";
import { documentText, mapDocuments, saveBatch } from "./documents";

// What an editor of stored JSON documents holds: the text being edited (null:
// the stored one's), whether to keep a backup first, and how its save went.
function useDocumentEdit(onSaved: () => Promise<void>) {
  const [text, setText] = useState<string | null>(null);
  const [backup, setBackup] = useState(true);
  const [saved, setSaved] = useState(false);
  const { busy: saving, error, run, setError } = useAction();
  // The text changed: a save said before no longer holds.
  const change = (value: string) => {
    setText(value);
    setSaved(false);
  };
  // Another document chosen: its stored text, nothing said yet.
  const reset = () => {
    setText(null);
    setSaved(false);
    setError(null);
  };
  // A refusal said in words stops the save before anything is written.
  const save = async (refusal: string | null, write: (createBackup: boolean) => Promise<unknown>) => {
    setError(null);
    setSaved(false);
    if (refusal) {
      setError(refusal);
      return;
    }
    await run(async () => {
      await write(backup);
      await onSaved();
      setText(null);
      setSaved(true);
    });
  };
  return { text, change, backup, setBackup, saving, saved, error, reset, save };
}

// The editor's controls around its document picker: the backup choice, the
// save, the text and what the save said.
function DocumentEditor({
  edit,
  path,
  shown,
  labels,
  picker,
  onSave,
}: {
  edit: ReturnType<typeof useDocumentEdit>;
  path: string;
  shown: string;
  labels: { text: string; backup: string; save: string };
  picker: ReactNode;
  onSave: () => void;
}) {
  const { t } = useTranslation("projectMap");
  return (
    <>
      <div className="pm-row">
        {picker}
        <label className="check">
          <input type="checkbox" checked={edit.backup} onChange={(e) => edit.setBackup(e.target.checked)} />
          {labels.backup}
        </label>
        <button type="button" disabled={edit.saving || edit.text === null} onClick={onSave}>
          {labels.save}
        </button>
      </div>
      <textarea
        className="pm-doc"
        aria-label={labels.text}
        spellCheck={false}
        rows={12}
        value={shown}
        onChange={(e) => edit.change(e.target.value)}
      />
      {edit.saving && <p role="status">{t("savingDocument")}</p>}
      {edit.saved && <p role="status">{t("savedDocument", { path })}</p>}
      <ErrorText error={edit.error} />
    </>
  );
}

// The map's stored documents, each edited as JSON text and saved back
// through the store (a backup of the core documents first, unless declined).
export function MapDocuments({ workspaceId, docs, onSaved }: { workspaceId: string; docs: ProjectMapReadResponse; onSaved: () => Promise<void> }) {
  const { t } = useTranslation("projectMap");
  const list = mapDocuments(docs);
  const [path, setPath] = useState("profile.json");
  const edit = useDocumentEdit(onSaved);
  const current = list.find((d) => d.path === path) ?? list[0]!;
  const shown = edit.text ?? documentText(current.value);

  const save = () => {
    const batch = saveBatch(docs, current.path, shown);
    const refusal =
      "error" in batch ? (batch.error === "json" ? t("notJson", { detail: batch.detail ?? "" }) : t("manifestKey", { key: docs.storageKey })) : null;
    return edit.save(refusal, (createBackup) =>
      "error" in batch ? Promise.resolve() : projectMapWriteSnapshot({ workspaceId, files: batch.files, createBackup }),
    );
  };

  return (
    <section className="pm-card" aria-label={t("documents")}>
      <h3>{t("documents")}</h3>
      <p className="muted">{docs.exists ? t("documentsAt", { dir: docs.storageDir }) : t("noDocuments")}</p>
      <DocumentEditor
        edit={edit}
        path={current.path}
        shown={shown}
        labels={{ text: t("documentText", { path: current.path }), backup: t("backupFirst"), save: t("saveDocument") }}
        onSave={() => void save()}
        picker={
          <select
            aria-label={t("document")}
            value={current.path}
            onChange={(e) => {
              setPath(e.target.value);
              edit.reset();
            }}
          >
            {list.map((d) => (
              <option key={d.path} value={d.path}>
                {d.value === null ? t("notStored", { path: d.path }) : d.path}
              </option>
            ))}
          </select>
        }
      />
    </section>
  );
}

// The relationship scan's files a person may correct by hand (the context
// pack an agent reads first, above all), each edited as JSON and stored
// back by the native side, which checks the path and keeps a backup.
const RELATION_FILES = [
  { key: "contextPack", path: "context-packs/latest.json" },
  { key: "modules", path: "modules/latest.json" },
  { key: "relations", path: "relations/latest.json" },
  { key: "impact", path: "impact/latest.json" },
  { key: "profile", path: "profile.json" },
] as const;

export function RelationshipFiles({ workspaceId, read, onSaved }: { workspaceId: string; read: ProjectMapRelationshipReadResponse; onSaved: () => Promise<void> }) {
  const { t } = useTranslation("projectMap");
  const [key, setKey] = useState<(typeof RELATION_FILES)[number]["key"]>("contextPack");
  const edit = useDocumentEdit(onSaved);
  const current = RELATION_FILES.find((f) => f.key === key)!;
  const stored = (read as unknown as Record<string, unknown>)[current.key] ?? null;
  const shown = edit.text ?? (stored === null ? "" : JSON.stringify(stored, null, 2));

  const save = () => {
    let refusal: string | null = null;
    try {
      JSON.parse(shown);
    } catch (e) {
      refusal = t("notJson", { detail: e instanceof Error ? e.message : String(e) });
    }
    return edit.save(refusal, (createBackup) => {
      // A snapshot is whole only with its manifest, which goes back as stored.
      const files = [
        { relativePath: current.path, content: shown },
        { relativePath: "manifest.json", content: JSON.stringify(read.manifest, null, 2) },
      ];
      return projectMapRelationshipWriteSnapshot({ workspaceId, files, createBackup });
    });
  };

  return (
    <section className="pm-card" aria-label={t("relationFiles")}>
      <h3>{t("relationFiles")}</h3>
      <DocumentEditor
        edit={edit}
        path={current.path}
        shown={shown}
        labels={{ text: t("relationFileText", { path: current.path }), backup: t("backupRelations"), save: t("saveRelationFile") }}
        onSave={() => void save()}
        picker={
          <select
            aria-label={t("relationFile")}
            value={key}
            onChange={(e) => {
              setKey(e.target.value as typeof key);
              edit.reset();
            }}
          >
            {RELATION_FILES.map((f) => (
              <option key={f.key} value={f.key}>
                {t(`rel_${f.key}`)}
              </option>
            ))}
          </select>
        }
      />
    </section>
  );
}
