// The Sessions tab: the workspace's sessions of all four agents, from the
// session catalog (stores/sessionCatalog): searched, paged, archived, sorted
// into folders; each opens in a conversation tab, and can be renamed, forked,
// moved or deleted (after asking).
import { lazy, Suspense, useEffect, useMemo, useState } from "react";
import { useTranslation } from "react-i18next";
import { ConfirmDialog } from "../../components/ConfirmDialog";
import { ErrorText } from "../../components/Dialog";
import { titleText } from "../../components/Name";
import { useAction } from "../../components/useAction";
import { nowT, registerStrings } from "../../i18n";
import { errorText } from "../../stores/errors";
import { listSharedSessionsAvailable, listWorkspaceSessionFoldersAvailable } from "../../stores/conversations/served";
import {
  ambiguousTitles,
  archiveSession,
  archiveSessions,
  deleteSessionAndTab,
  deleteSessionsAndTabs,
  folderOwnerOf,
  folderRows,
  forkIntoTab,
  loadFolderCounts,
  loadFolders,
  loadSessions,
  loadSharedSessions,
  moveSessionsToFolder,
  openCatalogSession,
  ownerOf,
  renameSessionAndTabs,
  startSharedTab,
  threadIdOfSession,
  SYSTEM_FOLDER,
  useSessions,
  type BatchOutcome,
  type SessionEntry,
} from "../../stores/sessionCatalog";
import { useHiddenThreads } from "../../stores/conversations";
import type { TabViewProps } from "../../stores/ui";
import { workspaceById } from "../../stores/workspaces";
import { selectWorkspace } from "../../stores/ui";
import { SessionFolderDialogs, type FolderChange } from "./SessionFolderDialogs";
import { entryKey, SessionRows, type SessionRowActions } from "./SessionRows";
import { SessionsFilters } from "./SessionsFilters";
import { SessionsSelection } from "./SessionsSelection";
import { SharedSessions } from "./SharedSessions";
import { strings } from "./strings";
import "./conversation.css";
import { pageErrorText, pageErrorWords } from "../../i18n/pageError";

registerStrings("conversation", strings);

const RenameThreadPrompt = lazy(() => import("../RenameThreadPrompt"));

export default function SessionsView({ workspaceId }: TabViewProps) {
  const { t } = useTranslation("conversation");
  const list = useSessions((s) => s.byWorkspace[workspaceId]);
  const [search, setSearch] = useState("");
  const [renaming, setRenaming] = useState<SessionEntry | null>(null);
  const [deleting, setDeleting] = useState<SessionEntry | null>(null);
  // The changes started here (a fork, an archive, a new shared session): one
  // at a time, their error shown above the list.
  const action = useAction();
  const [folderChange, setFolderChange] = useState<FolderChange | null>(null);
  // Sessions picked for a change of several at once, by engine and id.
  const [picked, setPicked] = useState<ReadonlySet<string>>(new Set());
  const [deletingPicked, setDeletingPicked] = useState(false);
  const hidden = useHiddenThreads((s) => s.ids);
  const entries = useMemo(() => (list?.entries ?? []).filter((e) => !hidden[threadIdOfSession(e)]), [list?.entries, hidden]);
  // Sessions of different workspaces (a list across projects) with one title
  // name their workspace.
  const ambiguous = useMemo(() => ambiguousTitles(entries.map((e) => ({ title: e.title, workspaceId: e.workspaceId ?? workspaceId }))), [entries, workspaceId]);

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

  const archived = list?.status === "archived";
  const folders = list?.folders ?? [];
  const rows = folderRows(folders);
  // What a session or folder can be put into (the system's folder is the catalog's own).
  const targets = rows.filter((f) => f.id !== SYSTEM_FOLDER);
  const folder = targets.find((f) => f.id === list?.folderId) ?? null;
  const hasFolders = (list?.scope ?? "workspace") === "workspace" && listWorkspaceSessionFoldersAvailable();
  // A row of a list across workspaces goes into a folder of its own workspace.
  const rowsHaveFolders = listWorkspaceSessionFoldersAvailable();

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
    const count = outcome.refused.length;
    action.setError(first ? pageErrorText(() => nowT(t)("refused", { count, reason: pageErrorWords(first.error) ?? first.error })) : null);
  };
  // A session of a folder that is no registered workspace is not opened in this one.
  const unregistered = (entry: SessionEntry) => action.setError(pageErrorText(() => nowT(t)("sessionWorkspaceUnregistered", { name: entry.workspaceLabel || nowT(t)("untitled") })));
  const rowActions: SessionRowActions = {
    open: (entry) => {
      if (openCatalogSession(workspaceId, entry) === "unregistered") unregistered(entry);
      else action.setError(null);
    },
    rename: setRenaming,
    // A fork continues where its session ran, in that workspace.
    fork: (entry) => {
      const owner = workspaceById(ownerOf(workspaceId, entry));
      if (!owner) return unregistered(entry);
      if (owner.id !== workspaceId) selectWorkspace(owner.id);
      void action.run(() => forkIntoTab(owner.id, owner.path, entry, t("forked", { title: entry.title || t("untitled") })));
    },
    moveToFolder: rowsHaveFolders
      ? (entry) => {
          const owner = folderOwnerOf(workspaceId, entry);
          return owner ? setFolderChange({ kind: "session", entry, owner }) : unregistered(entry);
        }
      : null,
    archive: (entry) => void archiveSession(workspaceId, entry, !archived).catch((e) => action.setError(errorText(e))),
    remove: setDeleting,
  };

  return (
    <section className="sessions-view" aria-label={t("sessions")}>
      <SessionsFilters
        workspaceId={workspaceId}
        list={list}
        search={search}
        onSearch={setSearch}
        hasFolders={hasFolders}
        rows={rows}
        folder={folder}
        onFolder={(kind) => setFolderChange({ kind })}
        onNewShared={() => void action.run(() => startSharedTab(workspaceId, t("sharedSession")))}
      />
      <ErrorText error={list?.error ?? action.error} />
      {selected.length > 0 && (
        <SessionsSelection
          count={selected.length}
          archived={archived}
          hasFolders={hasFolders}
          onMove={() => setFolderChange({ kind: "selected" })}
          onArchive={() => void action.run(async () => settle(await archiveSessions(workspaceId, selected, !archived)))}
          onDelete={() => setDeletingPicked(true)}
          onPickAll={() => setPicked(new Set(entries.map(entryKey)))}
          onClear={() => setPicked(new Set())}
        />
      )}
      {list?.loading && entries.length === 0 && (
        <p className="muted" role="status">
          {t("loading")}
        </p>
      )}
      {list && !list.loading && entries.length === 0 && !list.error && <p className="muted">{t("noSessions")}</p>}
      <SessionRows workspaceId={workspaceId} list={list} entries={entries} ambiguous={ambiguous} folders={rows} picked={picked} onPick={pick} actions={rowActions} />
      <SharedSessions workspaceId={workspaceId} />
      {renaming && (
        <Suspense fallback={null}>
          <RenameThreadPrompt initial={renaming.title} onSave={(title) => renameSessionAndTabs(workspaceId, renaming, title)} onClose={() => setRenaming(null)} />
        </Suspense>
      )}
      {folderChange && (
        <SessionFolderDialogs
          workspaceId={workspaceId}
          change={folderChange}
          folders={folders}
          targets={targets}
          folder={folder}
          selectedCount={selected.length}
          onMoveSelected={async (target) => settle(await moveSessionsToFolder(workspaceId, selected, target))}
          onClose={() => setFolderChange(null)}
        />
      )}
      <DeleteDialogs
        picked={deletingPicked ? selected.length : null}
        onDeletePicked={async () => settle(await deleteSessionsAndTabs(workspaceId, selected))}
        onClosePicked={() => setDeletingPicked(false)}
        one={deleting}
        onDeleteOne={(entry) => deleteSessionAndTab(workspaceId, entry)}
        onCloseOne={() => setDeleting(null)}
      />
    </section>
  );
}

interface DeleteDialogsProps {
  // How many picked sessions are to be deleted (null: not asked).
  picked: number | null;
  onDeletePicked: () => Promise<void>;
  onClosePicked: () => void;
  one: SessionEntry | null;
  onDeleteOne: (entry: SessionEntry) => Promise<void>;
  onCloseOne: () => void;
}

// Deleting asks first, for the picked sessions or for one.
function DeleteDialogs({ picked, onDeletePicked, onClosePicked, one, onDeleteOne, onCloseOne }: DeleteDialogsProps) {
  const { t } = useTranslation("conversation");
  return (
    <>
      {picked !== null && (
        <ConfirmDialog
          title={t("deleteSelectedTitle", { count: picked })}
          body={t("deleteSelectedBody", { count: picked })}
          confirmLabel={t("delete")}
          danger
          onConfirm={onDeletePicked}
          onClose={onClosePicked}
        />
      )}
      {one && (
        <ConfirmDialog
          title={t("deleteTitle")}
          body={t("deleteBody", { title: titleText(one.title || t("untitled")) })}
          confirmLabel={t("delete")}
          danger
          onConfirm={() => onDeleteOne(one)}
          onClose={onCloseOne}
        />
      )}
    </>
  );
}
