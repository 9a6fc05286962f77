// The Sessions tab's controls above its list: the search, the archived and
// scope filters, the folder filter with its folder's changes, a new shared
// session and reading the list again.
import { useTranslation } from "react-i18next";
import { NotServedButton } from "../../components/NotServed";
import { listGlobalCodexSessionsAvailable, listProjectRelatedSessionsAvailable, startSharedSessionAvailable } from "../../stores/conversations/served";
import { loadFolderCounts, loadSessions, NO_FOLDER, reloadSessions, SYSTEM_FOLDER, type FolderRow, type SessionList, type SessionScope } from "../../stores/sessionCatalog";
import { folderLabel } from "./FolderDialog";

// The changes of the shown folder the controls offer.
export type FolderAction = "create" | "rename" | "move" | "delete";

interface SessionsFiltersProps {
  workspaceId: string;
  list: SessionList | undefined;
  search: string;
  onSearch: (text: string) => void;
  // Whether the list has folders (the workspace's own sessions, where served).
  hasFolders: boolean;
  rows: FolderRow[];
  // The folder shown, when it is one the person can change.
  folder: FolderRow | null;
  onFolder: (action: FolderAction) => void;
  onNewShared: () => void;
}

const counted = (label: string, count: number | null | undefined) => (count ? `${label} (${count})` : label);

export function SessionsFilters({ workspaceId, list, search, onSearch, hasFolders, rows, folder, onFolder, onNewShared }: SessionsFiltersProps) {
  const { t } = useTranslation("conversation");
  const archived = list?.status === "archived";
  const showArchived = (on: boolean) =>
    void loadSessions(workspaceId, { status: on ? "archived" : "active" }).then(() => (hasFolders ? loadFolderCounts(workspaceId) : undefined));
  return (
    <div className="sessions-controls">
      <input type="search" aria-label={t("search")} placeholder={t("search")} value={search} onChange={(e) => onSearch(e.target.value)} />
      <label>
        <input type="checkbox" checked={archived} onChange={(e) => showArchived(e.target.checked)} /> {t("showArchived")}
      </label>
      <select aria-label={t("scope")} value={list?.scope ?? "workspace"} onChange={(e) => void loadSessions(workspaceId, { scope: e.target.value as SessionScope })}>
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
          <button type="button" onClick={() => onFolder("create")}>
            {t("newFolder")}
          </button>
          {folder && (
            <>
              <button type="button" onClick={() => onFolder("rename")}>
                {t("renameFolder")}
              </button>
              <button type="button" onClick={() => onFolder("move")}>
                {t("moveFolder")}
              </button>
              <button type="button" className="danger" onClick={() => onFolder("delete")}>
                {t("deleteFolder")}
              </button>
            </>
          )}
        </>
      )}
      {startSharedSessionAvailable() ? (
        <button type="button" onClick={onNewShared}>
          {t("newShared")}
        </button>
      ) : (
        <NotServedButton>{t("newShared")}</NotServedButton>
      )}
      <button type="button" onClick={() => reloadSessions(workspaceId, hasFolders)}>
        {t("refresh")}
      </button>
    </div>
  );
}
