// The session catalog of a workspace as the Sessions tab shows it, and the
// changes made from it (rename, fork, archive, delete, folders). The sessions
// open in tabs are stores/conversations; the titles shown for them all are
// stores/sessionTitles. Its parts: the list and its pages (list), what the
// rest of the workbench reads of it (recent), folders, the list's changes
// (changes), shared sessions (shared) and the changes that reach the tabs a
// session is open in (tabs).
export {
  ambiguousTitles,
  bareSessionId,
  loadMoreSessions,
  loadSessions,
  noteSidebarTitles,
  readPage,
  sessionList,
  shownTitle,
  threadIdOfSession,
  titleKey,
  useSessions,
  useSidebarTitles,
  useTitledSessions,
  type SessionEntry,
  type SessionFolder,
  type SessionList,
  type SessionScope,
  type SessionStatus,
} from "./list";
export { openSession, readRecentSessions, readRecentSessionsSettled, retitleTabs, sessionTabId, useSessionsChange } from "./recent";
export {
  NO_FOLDER,
  SYSTEM_FOLDER,
  createFolder,
  deleteFolder,
  folderOwnerOf,
  folderRows,
  folderSubtree,
  loadFolderCounts,
  loadFolders,
  moveFolder,
  moveSessionToFolder,
  readFolders,
  renameFolder,
  type FolderRow,
} from "./folders";
export {
  archiveSession,
  archiveSessions,
  deleteSession,
  deleteSessions,
  forkSession,
  moveSessionsToFolder,
  ownerOf,
  readOutcome,
  renameSession,
  type BatchOutcome,
} from "./changes";
export { deleteSharedSession, loadSharedSessions, readSharedSessions, useSharedSessions, type SharedSessionEntry } from "./shared";
export {
  deleteSessionAndTab,
  deleteSessionsAndTabs,
  deleteSharedSessionAndTab,
  forkIntoTab,
  openCatalogSession,
  openSharedTab,
  openStoredSession,
  reloadSessions,
  renameSessionAndTabs,
  startSharedTab,
} from "./tabs";
