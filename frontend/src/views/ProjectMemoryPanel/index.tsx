// The workspace's project memory: listed, searched and paged; a note added,
// edited or deleted; captured conversation turns shown with their source; the
// store's diagnostics.
import { useCallback, useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { Pager } from "../../components/Pager";
import { ConfirmDialog } from "../../components/ConfirmDialog";
import { Dialog, ErrorText } from "../../components/Dialog";
import { registerStrings } from "../../i18n";
import { errorText, invoke, isAvailable } from "../../native";
import type { ProjectMemoryDiagnosticsResult, ProjectMemoryItem } from "../../native/commands.generated";
import type { TabViewProps } from "../../stores/ui";
import { strings } from "./strings";
import "./project-memory.css";

registerStrings("memory", strings);

const PAGE_SIZE = 20;
const IMPORTANCE = ["low", "medium", "high"] as const;

interface Draft {
  id: string | null;
  title: string;
  detail: string;
  tags: string;
  importance: string;
}

export default function ProjectMemoryPanel({ workspaceId }: TabViewProps) {
  const { t } = useTranslation("memory");
  const [query, setQuery] = useState("");
  const [page, setPage] = useState(1);
  const [items, setItems] = useState<ProjectMemoryItem[] | null>(null);
  const [total, setTotal] = useState(0);
  const [error, setError] = useState<string | null>(null);
  const [draft, setDraft] = useState<Draft | null>(null);
  const [removing, setRemoving] = useState<ProjectMemoryItem | null>(null);
  const [diagnostics, setDiagnostics] = useState<ProjectMemoryDiagnosticsResult | null>(null);

  const load = useCallback(async () => {
    try {
      const result = await invoke("project_memory_list", { workspaceId, query: query.trim() || null, page: page - 1, pageSize: PAGE_SIZE });
      setItems(result.items);
      setTotal(result.total);
      setError(null);
    } catch (e) {
      setError(errorText(e));
    }
  }, [workspaceId, query, page]);

  useEffect(() => {
    if (isAvailable("project_memory_list")) void load();
  }, [load]);

  if (!isAvailable("project_memory_list")) return <p className="companion-unavailable">{t("notAvailable")}</p>;

  const pages = Math.max(1, Math.ceil(total / PAGE_SIZE));
  const showDiagnostics = async () => {
    try {
      setDiagnostics(await invoke("project_memory_diagnostics", { workspaceId }));
    } catch (e) {
      setError(errorText(e));
    }
  };

  return (
    <div className="project-memory">
      <header className="pmem-header">
        <h2>{t("title")}</h2>
        <input
          type="search"
          aria-label={t("search")}
          placeholder={t("search")}
          value={query}
          onChange={(e) => {
            setQuery(e.target.value);
            setPage(1);
          }}
        />
        <button type="button" className="primary" onClick={() => setDraft({ id: null, title: "", detail: "", tags: "", importance: "medium" })}>
          {t("add")}
        </button>
        <button type="button" onClick={() => void showDiagnostics()}>
          {t("diagnostics")}
        </button>
      </header>
      <ErrorText error={error} />
      {diagnostics && (
        <section className="pmem-card" aria-label={t("diagnostics")}>
          <p>
            {t("total", { count: diagnostics.total })} · {t("duplicates", { count: diagnostics.duplicateTurnGroups.length })} ·{" "}
            {t("badFiles", { count: diagnostics.badFiles.length })}
          </p>
          <p className="muted">
            {t("health")}:{" "}
            {Object.entries(diagnostics.healthCounts as unknown as Record<string, unknown>)
              .map(([k, v]) => `${k} ${String(v)}`)
              .join(" · ")}
          </p>
        </section>
      )}
      {items && (
        <p className="muted" role="status">
          {items.length === 0 ? (query ? t("noMatch") : t("empty")) : t("total", { count: total })}
        </p>
      )}
      <ul className="pmem-list" aria-label={t("title")}>
        {(items ?? []).map((item) => (
          <MemoryRow
            key={item.id}
            item={item}
            onEdit={() =>
              setDraft({ id: item.id, title: item.title, detail: item.detail ?? item.cleanText, tags: item.tags.join(", "), importance: item.importance })
            }
            onDelete={() => setRemoving(item)}
          />
        ))}
      </ul>
      <Pager page={page} pages={pages} onPage={setPage} className="pmem-pages" />
      {draft && <MemoryDialog workspaceId={workspaceId} draft={draft} onClose={() => setDraft(null)} onSaved={() => void load()} />}
      {removing && (
        <ConfirmDialog
          title={t("deleteTitle")}
          body={t("deleteText", { title: removing.title || t("untitled") })}
          confirmLabel={t("delete")}
          danger
          onClose={() => setRemoving(null)}
          onConfirm={async () => {
            await invoke("project_memory_delete", { workspaceId, memoryId: removing.id });
            await load();
          }}
        />
      )}
    </div>
  );
}

function MemoryRow({ item, onEdit, onDelete }: { item: ProjectMemoryItem; onEdit: () => void; onDelete: () => void }) {
  const { t } = useTranslation("memory");
  const title = item.title || t("untitled");
  const isTurn = !!(item.userInput || item.assistantResponse);
  return (
    <li className="pmem-card" aria-label={title}>
      <div className="pmem-row">
        <strong>{title}</strong>
        <span className="pmem-badge">{item.kind}</span>
        <span className="pmem-badge">{item.importance}</span>
        <span className="spacer" />
        <button type="button" className="small" aria-label={`${t("edit")} ${title}`} onClick={onEdit}>
          {t("edit")}
        </button>
        <button type="button" className="small" aria-label={`${t("delete")} ${title}`} onClick={onDelete}>
          {t("delete")}
        </button>
      </div>
      {item.summary && <p>{item.summary}</p>}
      {isTurn && (
        <details>
          <summary>{t("turn")}</summary>
          {item.userInput && (
            <p>
              <b>{t("you")}:</b> {item.userInput}
            </p>
          )}
          {item.assistantResponse && (
            <p>
              <b>{t("agent")}:</b> {item.assistantResponse}
            </p>
          )}
        </details>
      )}
      <p className="muted">
        {t("source", { source: [item.source, item.engine, item.threadId].filter(Boolean).join(" · ") })}
        {item.tags.length > 0 && ` · #${item.tags.join(" #")}`}
      </p>
    </li>
  );
}

function MemoryDialog({ workspaceId, draft, onClose, onSaved }: { workspaceId: string; draft: Draft; onClose: () => void; onSaved: () => void }) {
  const { t } = useTranslation("memory");
  const [value, setValue] = useState(draft);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const tags = value.tags
    .split(",")
    .map((x) => x.trim())
    .filter(Boolean);
  const save = async () => {
    setBusy(true);
    setError(null);
    try {
      const fields = { title: value.title.trim(), detail: value.detail, summary: value.detail.slice(0, 200), tags, importance: value.importance };
      if (draft.id) await invoke("project_memory_update", { workspaceId, memoryId: draft.id, patch: fields });
      else await invoke("project_memory_create", { input: { workspaceId, kind: "note", source: "manual", ...fields } });
      onSaved();
      onClose();
    } catch (e) {
      setError(errorText(e));
      setBusy(false);
    }
  };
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
              {i}
            </option>
          ))}
        </select>
      </label>
      <ErrorText error={error} />
    </Dialog>
  );
}
