// The Sessions tab: the workspace's sessions of all four agents, from the
// session catalog (stores/sessionCatalog): searched, paged, archived, sorted
// into folders; each opens in a conversation tab, and can be renamed, forked,
// moved or deleted (after asking).
import { useVirtualizer } from "@tanstack/react-virtual";
import { lazy, Suspense, useEffect, useMemo, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { ConfirmDialog } from "../../components/ConfirmDialog";
import { ErrorText } from "../../components/Dialog";
import { MenuButton } from "../../components/Menu";
import { NotServedButton } from "../../components/NotServed";
import { registerStrings } from "../../i18n";
import { errorText } from "../../stores/errors";
import {
  listGlobalCodexSessionsAvailable,
  listProjectRelatedSessionsAvailable,
  listSharedSessionsAvailable,
  listWorkspaceSessionFoldersAvailable,
  startSharedSessionAvailable,
} from "../../stores/conversations/served";
import {
  ambiguousTitles,
  archiveSession,
  archiveSessions,
  createFolder,
  deleteFolder,
  deleteSession,
  deleteSessions,
  folderRows,
  folderSubtree,
  forkSession,
  loadFolderCounts,
  loadFolders,
  loadMoreSessions,
  loadSessions,
  deleteSharedSession,
  loadSharedSessions,
  moveFolder,
  moveSessionToFolder,
  moveSessionsToFolder,
  NO_FOLDER,
  openSession,
  renameFolder,
  retitleTabs,
  renameSession,
  sessionTabId,
  threadIdOfSession,
  titleKey,
  SYSTEM_FOLDER,
  useSessions,
  useSharedSessions,
  type BatchOutcome,
  type SharedSessionEntry,
  type SessionEntry,
  type SessionScope,
} from "../../stores/sessionCatalog";
import { conversationsOfSession, ensureConversation, setConversationTitle, startSharedSession, useHiddenThreads } from "../../stores/conversations";
import { ENGINES, type Engine } from "../../stores/conversations/reducer";
import { closeTab, openTab, type TabViewProps } from "../../stores/ui";
import { useWorkspaces } from "../../stores/workspaces";
import { folderLabel } from "./FolderDialog";
import { ENGINE_LABELS, strings } from "./strings";
import "./conversation.css";
import { Name, nameText } from "../../components/Name";

registerStrings("conversation", strings);

const RenameThreadPrompt = lazy(() => import("../RenameThreadPrompt"));
const FolderDialog = lazy(() => import("./FolderDialog"));

// The open folder dialog: a new folder, the shown folder renamed or moved, or
// a session moved into a folder.
type FolderChange = { kind: "create" } | { kind: "rename" } | { kind: "move" } | { kind: "session"; entry: SessionEntry } | { kind: "selected" };

const entryKey = (entry: Pick<SessionEntry, "engine" | "sessionId">) => `${entry.engine}:${entry.sessionId}`;

export default function SessionsView({ workspaceId }: TabViewProps) {
  const { t, i18n } = useTranslation("conversation");
  const list = useSessions((s) => s.byWorkspace[workspaceId]);
  const ws = useWorkspaces((s) => s.workspaces.find((w) => w.id === workspaceId));
  const [search, setSearch] = useState("");
  const [renaming, setRenaming] = useState<SessionEntry | null>(null);
  const [deleting, setDeleting] = useState<SessionEntry | null>(null);
  const [actionError, setActionError] = useState<string | null>(null);
  const [folderChange, setFolderChange] = useState<FolderChange | null>(null);
  const [deletingFolder, setDeletingFolder] = useState(false);
  // Sessions picked for a change of several at once, by engine and id.
  const [picked, setPicked] = useState<ReadonlySet<string>>(new Set());
  const [deletingPicked, setDeletingPicked] = useState(false);
  const shared = useSharedSessions((s) => s.byWorkspace[workspaceId]);
  const [deletingShared, setDeletingShared] = useState<SharedSessionEntry | null>(null);
  const scroller = useRef<HTMLDivElement>(null);
  const hidden = useHiddenThreads((s) => s.ids);
  const entries = useMemo(() => (list?.entries ?? []).filter((e) => !hidden[threadIdOfSession(e)]), [list?.entries, hidden]);
  // Sessions of different workspaces (a list across projects) with one title
  // name their workspace.
  const ambiguous = useMemo(() => ambiguousTitles(entries.map((e) => ({ title: e.title, workspaceId: e.workspaceId ?? workspaceId }))), [entries, workspaceId]);
  const virtualizer = useVirtualizer({ count: entries.length, getScrollElement: () => scroller.current, estimateSize: () => 44, overscan: 8 });

  useEffect(() => {
    void loadSessions(workspaceId);
    if (listWorkspaceSessionFoldersAvailable()) {
      void loadFolders(workspaceId);
      void loadFolderCounts(workspaceId);
    }
    if (listSharedSessionsAvailable()) void loadSharedSessions(workspaceId);
  }, [workspaceId]);
  // A new search after the typing pauses.
  useEffect(() => {
    if (list && search === list.keyword) return;
    const timer = setTimeout(() => void loadSessions(workspaceId, { keyword: search }), 250);
    return () => clearTimeout(timer);
  }, [search]); // eslint-disable-line react-hooks/exhaustive-deps
  // The next page when the end comes into view.
  const items = virtualizer.getVirtualItems();
  const lastShown = items[items.length - 1]?.index ?? -1;
  useEffect(() => {
    if (list?.cursor && lastShown >= entries.length - 1 && !list.loading) void loadMoreSessions(workspaceId);
  }, [lastShown, entries.length, list?.cursor, list?.loading, workspaceId]);

  const archived = list?.status === "archived";
  const scope = list?.scope ?? "workspace";
  const folders = list?.folders ?? [];
  const rows = folderRows(folders);
  // What a session or folder can be put into (the system's folder is the catalog's own).
  const targets = rows.filter((f) => f.id !== SYSTEM_FOLDER);
  const folder = targets.find((f) => f.id === list?.folderId) ?? null;
  const hasFolders = scope === "workspace" && listWorkspaceSessionFoldersAvailable();
  const counted = (label: string, count: number | null | undefined) => (count ? `${label} (${count})` : label);
  const folderOf = (entry: SessionEntry) => (entry.folderId ? rows.find((f) => f.id === entry.folderId) : undefined);
  const when = (ms: number) => (ms > 0 ? new Date(ms < 1e12 ? ms * 1000 : ms).toLocaleString(i18n.language === "zh" ? "zh-CN" : "en", { dateStyle: "medium", timeStyle: "short" }) : "");
  // A stored session starts to load at the click, not after its tab's first
  // render: its conversation is made here as the tab would make it.
  const open = (entry: SessionEntry) => {
    const engine = (ENGINES as readonly string[]).includes(entry.engine) ? (entry.engine as Engine) : null;
    if (ws && engine && conversationsOfSession(workspaceId, entry.engine, entry.sessionId).length === 0)
      ensureConversation(sessionTabId(entry), { workspaceId, workspacePath: ws.path, engine, sessionId: entry.sessionId });
    openSession(workspaceId, entry);
  };
  const fork = async (entry: SessionEntry) => {
    setActionError(null);
    try {
      const id = await forkSession(workspaceId, ws?.path ?? "", entry);
      const title = t("forked", { title: entry.title || t("untitled") });
      if (id) {
        // The fork keeps the name its tab shows, in the list and Home too.
        await renameSession(workspaceId, { sessionId: id, engine: entry.engine, title, updatedAt: 0, archivedAt: null, folderId: null }, title).catch(() => {});
        openSession(workspaceId, { sessionId: id, engine: entry.engine, title });
      }
      void loadSessions(workspaceId);
    } catch (e) {
      setActionError(errorText(e));
    }
  };

  const selected = entries.filter((e) => picked.has(entryKey(e)));
  const pick = (entry: SessionEntry, on: boolean) =>
    setPicked((now) => {
      const next = new Set(now);
      if (on) next.add(entryKey(entry));
      else next.delete(entryKey(entry));
      return next;
    });
  // After a change of several: what the catalog refused stays picked, with its reason.
  const settle = (outcome: BatchOutcome) => {
    setPicked(new Set(outcome.refused.map((r) => entryKey(r.entry))));
    const first = outcome.refused[0];
    setActionError(first ? t("refused", { count: outcome.refused.length, reason: first.error }) : null);
  };
  const archivePicked = async () => {
    setActionError(null);
    try {
      settle(await archiveSessions(workspaceId, selected, !archived));
    } catch (e) {
      setActionError(errorText(e));
    }
  };

  const openShared = (threadId: string, title: string, engine: string) =>
    openTab(workspaceId, { id: `shared:${threadId}`, kind: "conversation", title, params: { sharedThreadId: threadId, engine } });
  const newShared = async () => {
    setActionError(null);
    try {
      const threadId = await startSharedSession(workspaceId, "claude");
      openShared(threadId, t("sharedSession"), "claude");
      void loadSharedSessions(workspaceId);
    } catch (e) {
      setActionError(errorText(e));
    }
  };

  return (
    <section className="sessions-view" aria-label={t("sessions")}>
      <div className="sessions-controls">
        <input type="search" aria-label={t("search")} placeholder={t("search")} value={search} onChange={(e) => setSearch(e.target.value)} />
        <label>
          <input
            type="checkbox"
            checked={archived}
            onChange={(e) => void loadSessions(workspaceId, { status: e.target.checked ? "archived" : "active" }).then(() => (hasFolders ? loadFolderCounts(workspaceId) : undefined))}
          />{" "}
          {t("showArchived")}
        </label>
        <select aria-label={t("scope")} value={scope} onChange={(e) => void loadSessions(workspaceId, { scope: e.target.value as SessionScope })}>
          <option value="workspace">{t("scopeWorkspace")}</option>
          {listProjectRelatedSessionsAvailable() && <option value="related">{t("scopeRelated")}</option>}
          {listGlobalCodexSessionsAvailable() && <option value="global">{t("scopeGlobal")}</option>}
        </select>
        {hasFolders && (
          <>
            <select aria-label={t("folder")} value={list?.folderId ?? ""} onChange={(e) => void loadSessions(workspaceId, { folderId: e.target.value || null })}>
              <option value="">{t("allFolders")}</option>
              <option value={NO_FOLDER}>{counted(t("noFolder"), list?.unassigned)}</option>
              {rows.map((f) => (
                <option key={f.id} value={f.id}>
                  {counted(f.id === SYSTEM_FOLDER ? t("systemFolder") : folderLabel(f), list?.folderCounts[f.id])}
                </option>
              ))}
            </select>
            <button type="button" onClick={() => setFolderChange({ kind: "create" })}>
              {t("newFolder")}
            </button>
            {folder && (
              <>
                <button type="button" onClick={() => setFolderChange({ kind: "rename" })}>
                  {t("renameFolder")}
                </button>
                <button type="button" onClick={() => setFolderChange({ kind: "move" })}>
                  {t("moveFolder")}
                </button>
                <button type="button" className="danger" onClick={() => setDeletingFolder(true)}>
                  {t("deleteFolder")}
                </button>
              </>
            )}
          </>
        )}
        {startSharedSessionAvailable() ? (
          <button type="button" onClick={() => void newShared()}>
            {t("newShared")}
          </button>
        ) : (
          <NotServedButton>{t("newShared")}</NotServedButton>
        )}
        <button
          type="button"
          onClick={() => {
            void loadSessions(workspaceId);
            if (hasFolders) {
              void loadFolders(workspaceId);
              void loadFolderCounts(workspaceId);
            }
          }}
        >
          {t("refresh")}
        </button>
      </div>
      <ErrorText error={list?.error ?? actionError} />
      {selected.length > 0 && (
        <div className="sessions-selection" role="toolbar" aria-label={t("selection")}>
          <span role="status">{t("selectedCount", { count: selected.length })}</span>
          {hasFolders && (
            <button type="button" onClick={() => setFolderChange({ kind: "selected" })}>
              {t("moveToFolder")}
            </button>
          )}
          <button type="button" onClick={() => void archivePicked()}>
            {archived ? t("unarchive") : t("archive")}
          </button>
          <button type="button" className="danger" onClick={() => setDeletingPicked(true)}>
            {t("delete")}
          </button>
          <button type="button" onClick={() => setPicked(new Set(entries.map(entryKey)))}>
            {t("selectAll")}
          </button>
          <button type="button" onClick={() => setPicked(new Set())}>
            {t("clearSelection")}
          </button>
        </div>
      )}
      {list?.loading && entries.length === 0 && (
        <p className="muted" role="status">
          {t("loading")}
        </p>
      )}
      {list && !list.loading && entries.length === 0 && !list.error && <p className="muted">{t("noSessions")}</p>}
      <div ref={scroller} className="sessions-scroller">
        <ul className="plain-list" style={{ height: virtualizer.getTotalSize(), position: "relative", margin: 0, padding: 0 }}>
          {items.map((row) => {
            const entry = entries[row.index];
            if (!entry) return null;
            const shown = entry.title.trim() || t("untitled");
            const title = nameText(shown);
            const inFolder = folderOf(entry);
            return (
              <li key={entryKey(entry)} className="session-row" style={{ transform: `translateY(${row.start}px)`, height: row.size }}>
                <input type="checkbox" aria-label={t("pick", { title })} checked={picked.has(entryKey(entry))} onChange={(e) => pick(entry, e.target.checked)} />
                <button type="button" className="session-open" onClick={() => open(entry)}>
                  <Name className="session-title" text={shown} />
                  {ambiguous.has(titleKey(shown)) && (
                    <span className="session-workspace muted">
                      <Name text={entry.workspaceLabel ?? entry.workspaceId ?? ""} />
                    </span>
                  )}
                  <span className={`engine-badge engine-${entry.engine}`}>{ENGINE_LABELS[entry.engine] ?? entry.engine}</span>
                  {inFolder && list?.folderId !== inFolder.id && (
                    <span className="session-folder muted">{inFolder.id === SYSTEM_FOLDER ? t("systemFolder") : folderLabel(inFolder)}</span>
                  )}
                  <span className="muted">{when(entry.updatedAt)}</span>
                </button>
                <MenuButton
                  label={t("actions", { title })}
                  className="icon-button"
                  items={[
                    { label: t("open"), onSelect: () => open(entry) },
                    { label: t("rename"), onSelect: () => setRenaming(entry) },
                    { label: t("fork"), onSelect: () => void fork(entry), disabled: entry.engine !== "claude" && entry.engine !== "codex" },
                    ...(hasFolders ? [{ label: t("moveToFolder"), onSelect: () => setFolderChange({ kind: "session", entry }) }] : []),
                    {
                      label: archived ? t("unarchive") : t("archive"),
                      onSelect: () => void archiveSession(workspaceId, entry, !archived).catch((e) => setActionError(errorText(e))),
                    },
                    "separator",
                    { label: t("delete"), danger: true, onSelect: () => setDeleting(entry) },
                  ]}
                >
                  ⋯
                </MenuButton>
              </li>
            );
          })}
        </ul>
        {list?.loading && entries.length > 0 && (
          <p className="muted" role="status">
            {t("loading")}
          </p>
        )}
      </div>
      {shared && (shared.entries.length > 0 || shared.error) && (
        <section className="shared-sessions" aria-label={t("sharedSessions")}>
          <h3>{t("sharedSessions")}</h3>
          <ErrorText error={shared.error} />
          <ul className="plain-list">
            {shared.entries.map((entry) => {
              const shown = entry.title.trim() || t("untitled");
              const title = nameText(shown);
              return (
                <li key={entry.threadId} className="shared-row">
                  <button
                    type="button"
                    className="session-open"
                    onClick={() => openShared(entry.threadId, shown, entry.engine)}
                  >
                    <Name className="session-title" text={shown} />
                    <span className={`engine-badge engine-${entry.engine}`}>{ENGINE_LABELS[entry.engine] ?? entry.engine}</span>
                    <span className="muted">{when(entry.updatedAt)}</span>
                  </button>
                  <button type="button" className="small danger" aria-label={t("deleteShared", { title })} onClick={() => setDeletingShared(entry)}>
                    {t("delete")}
                  </button>
                </li>
              );
            })}
          </ul>
        </section>
      )}
      {deletingShared && (
        <ConfirmDialog
          title={t("deleteTitle")}
          body={t("deleteSharedBody", { title: deletingShared.title || t("untitled") })}
          confirmLabel={t("delete")}
          danger
          onConfirm={async () => {
            await deleteSharedSession(workspaceId, deletingShared.threadId);
            closeTab(workspaceId, `shared:${deletingShared.threadId}`);
          }}
          onClose={() => setDeletingShared(null)}
        />
      )}
      {renaming && (
        <Suspense fallback={null}>
          <RenameThreadPrompt
            initial={renaming.title}
            onSave={async (title) => {
              await renameSession(workspaceId, renaming, title);
              // The open tab and its conversation carry the new title, so the
              // conversation's own title does not bring the old one back.
              const keys = [...new Set([sessionTabId(renaming), ...conversationsOfSession(workspaceId, renaming.engine, renaming.sessionId)])];
              retitleTabs(workspaceId, keys, title.trim());
              for (const key of keys) setConversationTitle(key, title.trim());
            }}
            onClose={() => setRenaming(null)}
          />
        </Suspense>
      )}
      {folderChange && (
        <Suspense fallback={null}>
          {folderChange.kind === "create" && (
            <FolderDialog
              title={t("newFolder")}
              saveLabel={t("create")}
              name=""
              place={{ label: t("folderInside"), topLabel: t("topLevel"), initial: folder?.id ?? null, folders: targets }}
              onSave={(name, parent) => createFolder(workspaceId, name, parent)}
              onClose={() => setFolderChange(null)}
            />
          )}
          {folderChange.kind === "rename" && folder && (
            <FolderDialog
              title={t("renameFolder")}
              saveLabel={t("rename")}
              name={folder.name}
              onSave={(name) => renameFolder(workspaceId, folder.id, name)}
              onClose={() => setFolderChange(null)}
            />
          )}
          {folderChange.kind === "move" && folder && (
            <FolderDialog
              title={t("moveFolderTitle", { name: folder.name })}
              saveLabel={t("move")}
              place={{
                label: t("folderInside"),
                topLabel: t("topLevel"),
                initial: folder.parentId,
                folders: targets.filter((f) => !folderSubtree(folders, folder.id).has(f.id)),
              }}
              onSave={(_, parent) => moveFolder(workspaceId, folder.id, parent)}
              onClose={() => setFolderChange(null)}
            />
          )}
          {folderChange.kind === "selected" && (
            <FolderDialog
              title={t("moveSelectedTitle", { count: selected.length })}
              saveLabel={t("move")}
              place={{ label: t("folder"), topLabel: t("noFolder"), initial: null, folders: targets }}
              onSave={async (_, target) => settle(await moveSessionsToFolder(workspaceId, selected, target))}
              onClose={() => setFolderChange(null)}
            />
          )}
          {folderChange.kind === "session" && (
            <FolderDialog
              title={t("moveSessionTitle", { title: folderChange.entry.title.trim() || t("untitled") })}
              saveLabel={t("move")}
              place={{ label: t("folder"), topLabel: t("noFolder"), initial: folderChange.entry.folderId === SYSTEM_FOLDER ? null : folderChange.entry.folderId, folders: targets }}
              onSave={(_, target) => moveSessionToFolder(workspaceId, folderChange.entry, target)}
              onClose={() => setFolderChange(null)}
            />
          )}
        </Suspense>
      )}
      {deletingFolder && folder && (
        <ConfirmDialog
          title={t("deleteFolderTitle")}
          body={t("deleteFolderBody", { name: folder.name })}
          confirmLabel={t("deleteFolder")}
          danger
          onConfirm={() => deleteFolder(workspaceId, folder.id)}
          onClose={() => setDeletingFolder(false)}
        />
      )}
      {deletingPicked && (
        <ConfirmDialog
          title={t("deleteSelectedTitle", { count: selected.length })}
          body={t("deleteSelectedBody", { count: selected.length })}
          confirmLabel={t("delete")}
          danger
          onConfirm={async () => {
            const outcome = await deleteSessions(workspaceId, selected);
            for (const entry of outcome.changed) closeTab(workspaceId, sessionTabId(entry));
            settle(outcome);
          }}
          onClose={() => setDeletingPicked(false)}
        />
      )}
      {deleting && (
        <ConfirmDialog
          title={t("deleteTitle")}
          body={t("deleteBody", { title: deleting.title || t("untitled") })}
          confirmLabel={t("delete")}
          danger
          onConfirm={async () => {
            await deleteSession(workspaceId, deleting);
            closeTab(workspaceId, sessionTabId(deleting));
          }}
          onClose={() => setDeleting(null)}
        />
      )}
    </section>
  );
}

