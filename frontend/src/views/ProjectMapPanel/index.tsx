// The project map: the relationship scan of the workspace (files, symbols,
// relations, API contracts), whether it is stale since, the impact of a
// changed file and the context pack an agent reads first, and clearing it.
import { useCallback, useEffect, useState, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { ConfirmDialog } from "../../components/ConfirmDialog";
import { ErrorText } from "../../components/Dialog";
import { registerStrings } from "../../i18n";
import { errorText } from "../../stores/errors";
import {
  projectMapRead,
  projectMapRelationshipClear,
  projectMapRelationshipRead,
  projectMapRelationshipReadAvailable,
  projectMapRelationshipScan,
  projectMapRelationshipScanAvailable,
  projectMapRelationshipWriteSnapshot,
  projectMapWriteSnapshot,
} from "../../stores/companion/projectMap";
import type {
  ProjectMapReadResponse,
  ProjectMapRelationshipReadResponse,
  ProjectMapRelationshipScanResponse,
} from "../../native/commands.generated";
import { asArr, asNum, asObj, asStr, countOf, strings as textList } from "../../stores/companion/read";
import type { TabViewProps } from "../../stores/ui";
import { documentText, mapDocuments, saveBatch } from "./documents";
import { strings } from "./strings";
import "./project-map.css";

registerStrings("projectMap", strings);

export interface MapCounts {
  files: number | null;
  symbols: number | null;
  relations: number | null;
  apiEndpoints: number | null;
  apiGroups: number | null;
  ignored: number | null;
}

// The counts of the latest scan as the stored documents tell them.
export function mapCounts(read: ProjectMapRelationshipReadResponse): MapCounts {
  const scan = asObj(read.scan);
  const run = asObj(read.run);
  const manifest = asObj(read.manifest);
  const api = asObj(read.apiContracts);
  const pick = (...values: unknown[]) => {
    for (const v of values) {
      const n = asNum(v);
      if (n !== null) return n;
    }
    return null;
  };
  return {
    files: pick(asObj(read.filesManifest).fileCount, manifest.fileCount, scan.fileCount, run.fileCount) ?? countOf(read.files),
    symbols: countOf(read.symbols, ["symbols", "items"]),
    relations: pick(manifest.relationCount, run.relationCount) ?? countOf(read.relations, ["relations", "items"]),
    apiEndpoints: pick(manifest.apiEndpointCount) ?? (Array.isArray(api.endpoints) ? api.endpoints.length : null),
    apiGroups: pick(manifest.apiGroupCount) ?? (Array.isArray(api.groups) ? api.groups.length : null),
    ignored: Array.isArray(scan.ignored) ? scan.ignored.length : pick(manifest.ignoredCount),
  };
}

export default function ProjectMapPanel({ workspaceId }: TabViewProps) {
  const { t } = useTranslation("projectMap");
  const [read, setRead] = useState<ProjectMapRelationshipReadResponse | null>(null);
  const [docs, setDocs] = useState<ProjectMapReadResponse | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [scanning, setScanning] = useState(false);
  const [impactFile, setImpactFile] = useState("");
  const [confirmClear, setConfirmClear] = useState(false);
  const [last, setLast] = useState<ProjectMapRelationshipScanResponse | null>(null);

  const load = useCallback(async () => {
    try {
      const [rel, map] = await Promise.all([
        projectMapRelationshipRead({ workspaceId }),
        projectMapRead({ workspaceId }),
      ]);
      setRead(rel);
      setDocs(map);
      setError(null);
    } catch (e) {
      setError(errorText(e));
    }
  }, [workspaceId]);

  useEffect(() => {
    if (projectMapRelationshipReadAvailable()) void load();
  }, [load]);

  if (!projectMapRelationshipScanAvailable()) return <p className="companion-unavailable">{t("notAvailable")}</p>;

  const scan = async (changedFiles?: string[]) => {
    setScanning(true);
    setError(null);
    try {
      setLast(await projectMapRelationshipScan({ workspaceId, options: changedFiles ? { changedFiles } : null }));
      await load();
    } catch (e) {
      setError(errorText(e));
    } finally {
      setScanning(false);
    }
  };

  const stored = read?.exists ? mapCounts(read) : null;
  // What this scan answered is the freshest; the stored documents fill the rest.
  const counts = stored && {
    ...stored,
    files: last?.fileCount ?? stored.files,
    relations: last?.relationCount ?? stored.relations,
    apiEndpoints: last?.apiEndpointCount ?? stored.apiEndpoints,
    apiGroups: last?.apiGroupCount ?? stored.apiGroups,
    ignored: last?.ignoredCount ?? stored.ignored,
  };
  const stale = asObj(read?.stale);
  const impact = asObj(read?.impact);
  const pack = asObj(read?.contextPack);
  const generatedAt = asStr(asObj(read?.run).generatedAt) || asStr(asObj(read?.manifest).generatedAt);

  return (
    <div className="project-map">
      <header className="pm-header">
        <h2>{t("title")}</h2>
        <button type="button" className="primary" disabled={scanning} onClick={() => void scan()}>
          {t("scan")}
        </button>
        <button type="button" disabled={scanning || !read?.exists} onClick={() => setConfirmClear(true)}>
          {t("clear")}
        </button>
      </header>
      {scanning && (
        <div className="pm-progress">
          <progress aria-label={t("scanning")} />
          <span role="status">{t("scanning")}</span>
        </div>
      )}
      <ErrorText error={error} />
      {read && !read.exists && !scanning && <p className="muted">{t("never")}</p>}

      {counts && (
        <section className="pm-card" aria-label={t("counts")}>
          {generatedAt && <p className="muted">{t("scanned", { when: new Date(generatedAt).toLocaleString() })}</p>}
          <dl className="pm-counts">
            {(["files", "symbols", "relations", "apiEndpoints", "apiGroups", "ignored"] as const).map((key) => (
              <div key={key}>
                <dt>{t(key)}</dt>
                <dd aria-label={t(key)}>{counts[key] ?? "—"}</dd>
              </div>
            ))}
          </dl>
          {stale.isFresh === false ? (
            <p className="pm-stale" role="status">
              {t("stale", { count: asNum(stale.staleFileCount) ?? 0 })}
            </p>
          ) : stale.isFresh === true ? (
            <p className="muted">{t("fresh")}</p>
          ) : null}
        </section>
      )}

      {read?.exists && (
        <section className="pm-card" aria-label={t("impact")}>
          <h3>{t("impact")}</h3>
          <form
            className="pm-row"
            onSubmit={(e) => {
              e.preventDefault();
              if (impactFile.trim()) void scan([impactFile.trim()]);
            }}
          >
            <input aria-label={t("impactFile")} placeholder="src/main.ts" value={impactFile} onChange={(e) => setImpactFile(e.target.value)} />
            <button type="submit" disabled={scanning || !impactFile.trim()}>
              {t("showImpact")}
            </button>
          </form>
          <PathList label={t("changed")} paths={textList(impact.changedFiles)} />
          <PathList label={t("direct")} paths={textList(impact.directlyAffectedFiles)} />
          <PathList label={t("transitive")} paths={textList(impact.transitivelyAffectedFiles)} />
          <PathList label={t("unmapped")} paths={textList(impact.unmappedFiles)} />
        </section>
      )}

      {read?.exists && (
        <section className="pm-card" aria-label={t("contextPack")}>
          <h3>{t("contextPack")}</h3>
          <PathList label={t("mustRead")} paths={textList(pack.mustReadFiles)} />
          <PathList label={t("related")} paths={textList(pack.relatedFiles)} />
          <PathList label={t("tests")} paths={textList(pack.testTargets)} />
          <PathList label={t("contracts")} paths={textList(pack.contracts)} />
          <PathList label={t("risks")} paths={asArr(pack.riskFlags).map((f) => asStr(asObj(f).message) || asStr(asObj(f).id))} />
        </section>
      )}

      {read && read.readErrors.length > 0 && (
        <section className="pm-card" aria-label={t("readErrors")}>
          <h3>{t("readErrors")}</h3>
          <ul>
            {read.readErrors.map((e, i) => (
              <li key={i}>{JSON.stringify(e)}</li>
            ))}
          </ul>
        </section>
      )}

      {read?.exists && <RelationshipFiles workspaceId={workspaceId} read={read} onSaved={load} />}

      {docs && <MapDocuments workspaceId={workspaceId} docs={docs} onSaved={load} />}

      {confirmClear && (
        <ConfirmDialog
          title={t("clearTitle")}
          body={t("clearText")}
          confirmLabel={t("clear")}
          danger
          onClose={() => setConfirmClear(false)}
          onConfirm={async () => {
            await projectMapRelationshipClear({ workspaceId });
            setLast(null);
            await load();
          }}
        />
      )}
    </div>
  );
}

// What an editor of stored JSON documents holds: the text being edited (null:
// the stored one's), whether to keep a backup first, and how its save went.
function useDocumentEdit(onSaved: () => Promise<void>) {
  const [text, setText] = useState<string | null>(null);
  const [backup, setBackup] = useState(true);
  const [saving, setSaving] = useState(false);
  const [saved, setSaved] = useState(false);
  const [error, setError] = useState<string | null>(null);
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
    setSaving(true);
    try {
      await write(backup);
      await onSaved();
      setText(null);
      setSaved(true);
    } catch (e) {
      setError(errorText(e));
    } finally {
      setSaving(false);
    }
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
function MapDocuments({ workspaceId, docs, onSaved }: { workspaceId: string; docs: ProjectMapReadResponse; onSaved: () => Promise<void> }) {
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

function RelationshipFiles({ workspaceId, read, onSaved }: { workspaceId: string; read: ProjectMapRelationshipReadResponse; onSaved: () => Promise<void> }) {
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

function PathList({ label, paths }: { label: string; paths: string[] }) {
  const { t } = useTranslation("projectMap");
  return (
    <div className="pm-paths">
      <h4>{label}</h4>
      {paths.length === 0 ? (
        <p className="muted">{t("none")}</p>
      ) : (
        <ul aria-label={label}>
          {paths.map((p) => (
            <li key={p}>
              <code>{p}</code>
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}
