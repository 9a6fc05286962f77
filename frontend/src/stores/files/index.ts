// The files of each workspace as the page shows them: the tree (listing,
// open folders, git marks) and the open files with their state against the
// disk. The views render this; every command goes through here.
import { canCall, type FileCommand } from "./commands";
import "./refusals";
import { useFiles } from "./state";

export { filesOf, useFiles, type WorkspaceFiles } from "./state";
export { loadChildren, loadTree, refreshGitMarks, select, toggleFolder } from "./listing";
export { activateDoc, checkDisk, closeDoc, docOf, editDoc, keepMine, openFile, reloadDoc, saveDoc, saveUnlessChangedOnDisk, watchOpenFile } from "./openFiles";
export { canMakeFolders, copyItem, createFile, createFolder, duplicateItem, pasteInto, renameItem, trashItem } from "./operations";
export { watchTree } from "./watch";
export { findCode, workspaceRelative, type CodeLocation } from "./codeIntel";
export { keptFiles, restoreOpenFiles } from "./kept";
export { isTextUnkept, useUnkeptTexts } from "./keptText";

export const available = (name: FileCommand) => canCall(name);

export function forgetWorkspace(workspaceId: string): void {
  useFiles.setState((all) => {
    const byWorkspace = { ...all.byWorkspace };
    delete byWorkspace[workspaceId];
    return { byWorkspace };
  });
}
