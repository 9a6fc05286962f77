// The workspace's project memory: listed, searched and paged; a note added,
// edited or deleted; captured conversation turns shown with their source; the
// store's diagnostics.
import { useCallback, useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { Pager } from "../../components/Pager";
import { titleText } from "../../components/Name";
import { ConfirmDialog } from "../../components/ConfirmDialog";
import { ErrorText } from "../../components/Dialog";
import { nowT, registerStrings } from "../../i18n";
import { errorText } from "../../stores/errors";
import {
  projectMemoryDelete,
  projectMemoryGet,
  projectMemoryGetSettingsAvailable,
  projectMemoryList,
  projectMemoryListAvailable,
} from "../../stores/companion/memory";
import type { ProjectMemoryItem } from "../../native/commands.generated";
import type { TabViewProps } from "../../stores/ui";
import { MemoryDiagnostics } from "./MemoryDiagnostics";
import { MemoryDialog, type Draft } from "./MemoryDialog";
import { MemoryRow, MemoryWhole } from "./MemoryItem";
import { MemorySettingsForm } from "./MemorySettings";
import { strings } from "./strings";
import "./project-memory.css";
import { pageErrorText } from "../../i18n/pageError";

registerStrings("memory", strings);

const PAGE_SIZE = 20;

export default function ProjectMemoryPanel({ workspaceId }: TabViewProps) {
  const { t } = useTranslation("memory");
  const [query, setQuery] = useState("");
  const [page, setPage] = useState(1);
  const [items, setItems] = useState<ProjectMemoryItem[] | null>(null);
  const [total, setTotal] = useState(0);
  const [error, setError] = useState<string | null>(null);
  const [draft, setDraft] = useState<Draft | null>(null);
  const [removing, setRemoving] = useState<ProjectMemoryItem | null>(null);
  const [diagnosing, setDiagnosing] = useState(0);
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
  const open = async (item: ProjectMemoryItem) => {
    try {
      const whole = await projectMemoryGet({ workspaceId, memoryId: item.id });
      if (whole) setOpened(whole);
      else {
        setError(pageErrorText(() => nowT(t)("gone")));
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
        <button type="button" onClick={() => setDiagnosing((n) => n + 1)}>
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
      {diagnosing > 0 && <MemoryDiagnostics workspaceId={workspaceId} round={diagnosing} onRepaired={() => void load()} onError={setError} />}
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
          body={t("deleteText", { title: titleText(removing.title || t("untitled")) })}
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
