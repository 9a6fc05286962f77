// The workspace's project memory: listed, searched and paged; a note added,
// edited or deleted; captured conversation turns shown with their source; the
// store's diagnostics.
import { useCallback, useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { Pager } from "../../components/Pager";
import { ConfirmDialog } from "../../components/ConfirmDialog";
import { Dialog, ErrorText } from "../../components/Dialog";
import { i18n, registerStrings } from "../../i18n";
import { errorText } from "../../stores/errors";
import {
  projectMemoryCreate,
  projectMemoryDelete,
  projectMemoryDiagnostics,
  projectMemoryGet,
  projectMemoryGetAvailable,
  projectMemoryGetSettingsAvailable,
  projectMemoryList,
  projectMemoryListAvailable,
  projectMemoryReconcile,
  projectMemoryReconcileAvailable,
  projectMemoryUpdate,
} from "../../stores/companion/memory";
import type { ProjectMemoryDiagnosticsResult, ProjectMemoryItem, ProjectMemoryReconcileResult, ProjectMemorySettings } from "../../native/commands.generated";
import { CAPTURE_MODES, memorySettings, saveMemorySettings } from "../../stores/companion/memory";
import type { TabViewProps } from "../../stores/ui";
import { strings } from "./strings";
import "./project-memory.css";

registerStrings("memory", strings);

const PAGE_SIZE = 20;

// A stored key ("conversation_turn", "high", "codex") in words; a value some
// other creator wrote is shown as it is.
type Named = "kindName" | "importanceName" | "sourceName" | "engineName";
export function memoryWord(group: Named, value: string | null | undefined): string {
  if (!value) return "";
  const key = `memory:${group}.${value}`;
  return i18n.exists(key) ? (i18n.t as (k: string) => string)(key) : value;
}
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
  const [repair, setRepair] = useState<ProjectMemoryReconcileResult | null>(null);
  const [opened, setOpened] = useState<ProjectMemoryItem | null>(null);
  const [showSettings, setShowSettings] = useState(false);

  const load = useCallback(async () => {
    try {
      const result = await projectMemoryList({ workspaceId, query: query.trim() || null, page: page - 1, pageSize: PAGE_SIZE });
      setItems(result.items);
      setTotal(result.total);
      setError(null);
    } catch (e) {
      setError(errorText(e));
    }
  }, [workspaceId, query, page]);

  useEffect(() => {
    if (projectMemoryListAvailable()) void load();
  }, [load]);

  if (!projectMemoryListAvailable()) return <p className="companion-unavailable">{t("notAvailable")}</p>;

  const pages = Math.max(1, Math.ceil(total / PAGE_SIZE));
  const showDiagnostics = async () => {
    try {
      setDiagnostics(await projectMemoryDiagnostics({ workspaceId }));
      // What a repair would change, before it is asked for.
      setRepair(projectMemoryReconcileAvailable() ? await projectMemoryReconcile({ workspaceId, dryRun: true }) : null);
    } catch (e) {
      setError(errorText(e));
    }
  };
  const runRepair = async () => {
    try {
      const done = await projectMemoryReconcile({ workspaceId, dryRun: false });
      setDiagnostics(await projectMemoryDiagnostics({ workspaceId }));
      setRepair(done);
      await load();
    } catch (e) {
      setError(errorText(e));
    }
  };
  const open = async (item: ProjectMemoryItem) => {
    try {
      const whole = await projectMemoryGet({ workspaceId, memoryId: item.id });
      if (whole) setOpened(whole);
      else {
        setError(t("gone"));
        await load();
      }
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
        {projectMemoryGetSettingsAvailable() && (
          <button type="button" aria-expanded={showSettings} onClick={() => setShowSettings(!showSettings)}>
            {t("settings")}
          </button>
        )}
      </header>
      {showSettings && <MemorySettingsForm workspaceId={workspaceId} />}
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
              .map(([k, v]) => t(`health_${k}` as "health_complete", { count: Number(v), defaultValue: `${k} ${String(v)}` }))
              .join(" · ")}
          </p>
          {repair && (
            <p role="status">
              {repair.dryRun
                ? t("repairable", { count: repair.fixableCount, groups: repair.duplicateGroups })
                : t("repaired", { count: repair.fixedCount, skipped: repair.skippedCount })}
            </p>
          )}
          {repair?.dryRun && repair.fixableCount > 0 && (
            <button type="button" onClick={() => void runRepair()}>
              {t("repair")}
            </button>
          )}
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
            onOpen={() => void open(item)}
          />
        ))}
      </ul>
      <Pager page={page} pages={pages} onPage={setPage} className="pmem-pages" />
      {opened && <MemoryWhole item={opened} onClose={() => setOpened(null)} />}
      {draft && <MemoryDialog workspaceId={workspaceId} draft={draft} onClose={() => setDraft(null)} onSaved={() => void load()} />}
      {removing && (
        <ConfirmDialog
          title={t("deleteTitle")}
          body={t("deleteText", { title: removing.title || t("untitled") })}
          confirmLabel={t("delete")}
          danger
          onClose={() => setRemoving(null)}
          onConfirm={async () => {
            await projectMemoryDelete({ workspaceId, memoryId: removing.id });
            await load();
          }}
        />
      )}
    </div>
  );
}

function MemoryRow({ item, onEdit, onDelete, onOpen }: { item: ProjectMemoryItem; onEdit: () => void; onDelete: () => void; onOpen: () => void }) {
  const { t } = useTranslation("memory");
  const title = item.title || t("untitled");
  const isTurn = !!(item.userInput || item.assistantResponse);
  return (
    <li className="pmem-card" aria-label={title}>
      <div className="pmem-row">
        <strong>{title}</strong>
        <span className="pmem-badge">{memoryWord("kindName", item.kind)}</span>
        <span className="pmem-badge">{memoryWord("importanceName", item.importance)}</span>
        <span className="spacer" />
        {projectMemoryGetAvailable() && (
          <button type="button" className="small" aria-label={`${t("open")} ${title}`} onClick={onOpen}>
            {t("open")}
          </button>
        )}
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
        {t("source", { source: [memoryWord("sourceName", item.source), memoryWord("engineName", item.engine), item.threadId].filter(Boolean).join(" · ") })}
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
      if (draft.id) await projectMemoryUpdate({ workspaceId, memoryId: draft.id, patch: fields });
      else await projectMemoryCreate({ input: { workspaceId, kind: "note", source: "manual", ...fields } });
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
              {memoryWord("importanceName", i)}
            </option>
          ))}
        </select>
      </label>
      <ErrorText error={error} />
    </Dialog>
  );
}

// One memory as it is stored, every text of it.
function MemoryWhole({ item, onClose }: { item: ProjectMemoryItem; onClose: () => void }) {
  const { t } = useTranslation("memory");
  const when = (ms: number | null) => (ms ? new Date(ms).toLocaleString() : "—");
  const block = (label: string, text: string | null) =>
    text ? (
      <section aria-label={label}>
        <h4>{label}</h4>
        <pre className="pmem-text">{text}</pre>
      </section>
    ) : null;
  return (
    <Dialog title={item.title || t("untitled")} onClose={onClose} wide>
      <dl className="pmem-facts" aria-label={t("facts")}>
        <dt>{t("kindLabel")}</dt>
        <dd>{memoryWord("kindName", item.kind)}</dd>
        <dt>{t("importance")}</dt>
        <dd>{memoryWord("importanceName", item.importance)}</dd>
        <dt>{t("sourceLabel")}</dt>
        <dd>{[memoryWord("sourceName", item.source), memoryWord("engineName", item.engine), item.threadId, item.turnId].filter(Boolean).join(" · ")}</dd>
        <dt>{t("created")}</dt>
        <dd>{when(item.createdAt)}</dd>
        <dt>{t("updated")}</dt>
        <dd>{when(item.updatedAt)}</dd>
        {item.tags.length > 0 && (
          <>
            <dt>{t("tagsLabel")}</dt>
            <dd>{item.tags.map((tag) => `#${tag}`).join(" ")}</dd>
          </>
        )}
      </dl>
      {block(t("you"), item.userInput)}
      {block(t("agent"), item.assistantResponse)}
      {block(t("thinking"), item.assistantThinkingSummary)}
      {!item.userInput && !item.assistantResponse && block(t("noteText"), item.detail ?? item.cleanText)}
    </Dialog>
  );
}

type Override = "follow" | "on" | "off";

// The memory's settings: capture on or off (for all workspaces and for this
// one), what a captured turn keeps, duplicates and secrets.
function MemorySettingsForm({ workspaceId }: { workspaceId: string }) {
  const { t } = useTranslation("memory");
  const [form, setForm] = useState<ProjectMemorySettings | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [note, setNote] = useState<string | null>(null);
  useEffect(() => {
    memorySettings().then((s) => (s ? setForm(s) : setError(t("settingsUnread"))), (e) => setError(errorText(e)));
  }, [t]);
  if (!form) return <ErrorText error={error} />;
  const own = form.workspaceOverrides[workspaceId]?.autoEnabled;
  const override: Override = own === true ? "on" : own === false ? "off" : "follow";
  const setOverride = (value: Override) => {
    const overrides = { ...form.workspaceOverrides };
    if (value === "follow") delete overrides[workspaceId];
    else overrides[workspaceId] = { autoEnabled: value === "on" };
    setForm({ ...form, workspaceOverrides: overrides });
  };
  const save = async () => {
    setError(null);
    setNote(null);
    try {
      setForm(await saveMemorySettings(form));
      setNote(t("savedSettings"));
    } catch (e) {
      setError(errorText(e));
    }
  };
  const check = (key: "autoEnabled" | "dedupeEnabled" | "desensitizeEnabled") => (
    <label className="field field-check">
      <input type="checkbox" checked={form[key]} onChange={(e) => setForm({ ...form, [key]: e.target.checked })} />
      {t(key)}
    </label>
  );
  return (
    <form
      className="pmem-card pmem-settings"
      aria-label={t("settings")}
      onSubmit={(e) => {
        e.preventDefault();
        void save();
      }}
    >
      {check("autoEnabled")}
      <label className="field">
        {t("thisWorkspace")}
        <select value={override} onChange={(e) => setOverride(e.target.value as Override)}>
          <option value="follow">{t("override_follow")}</option>
          <option value="on">{t("override_on")}</option>
          <option value="off">{t("override_off")}</option>
        </select>
      </label>
      <label className="field">
        {t("captureMode")}
        <select value={(CAPTURE_MODES as readonly string[]).includes(form.captureMode) ? form.captureMode : "balanced"} onChange={(e) => setForm({ ...form, captureMode: e.target.value })}>
          {CAPTURE_MODES.map((m) => (
            <option key={m} value={m}>
              {t(`mode_${m}`)}
            </option>
          ))}
        </select>
      </label>
      {check("dedupeEnabled")}
      {check("desensitizeEnabled")}
      <ErrorText error={error} />
      {note && <p role="status">{note}</p>}
      <div className="pmem-row">
        <button type="submit" className="primary">
          {t("save")}
        </button>
      </div>
    </form>
  );
}
