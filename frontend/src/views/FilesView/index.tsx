// The "Files" tab: the workspace's file tree beside the editor of the files
// opened from it.
import { lazy, Suspense, useEffect, useId, useState } from "react";
import { useTranslation } from "react-i18next";
import { ConfirmDialog } from "../../components/ConfirmDialog";
import { Dialog, ErrorText } from "../../components/Dialog";
import { useAction } from "../../components/useAction";
import { Splitter } from "../../components/Splitter";
import { errorText } from "../../stores/errors";
import { createWebviewWindow, transport, windowLabel } from "../../stores/shell";
import { notify } from "../../stores/notices";
import { registerStrings } from "../../i18n";
import {
  available,
  canMakeFolders,
  copyItem,
  createFile,
  createFolder,
  duplicateItem,
  filesOf,
  loadTree,
  pasteInto,
  renameItem,
  trashItem,
  useFiles,
  watchTree,
} from "../../stores/files";
import { baseName, parentOf } from "../../stores/files/tree";
import { nameText } from "../../components/Name";
import { EditorPane, preloadEditor } from "./EditorPane";
import { ExternalFolders } from "./ExternalFolders";
import { FileTree } from "./Tree";
import { strings } from "./strings";
import "./files.css";

registerStrings("files", strings);

type Prompt = { kind: "new-file" | "new-folder" | "rename"; path: string } | { kind: "trash"; path: string } | null;

export function FilesBrowser({ workspaceId, withEditor = true, treeLabel, onOpen }: { workspaceId: string; withEditor?: boolean; treeLabel?: string; onOpen?: (path: string) => void }) {
  const { t } = useTranslation("files");
  const state = useFiles((s) => s.byWorkspace[workspaceId]);
  const [treeWidth, setTreeWidth] = useState(280);
  const [prompt, setPrompt] = useState<Prompt>(null);
  const [actionError, setActionError] = useState<string | null>(null);
  const whereText = (base: string, name: string): string => {
    const typed = name.trim().split("/").slice(0, -1).filter(Boolean).join("/");
    const folder = [base, typed].filter(Boolean).join("/");
    if (!folder) return t("goesInTop");
    const shown = nameText(folder);
    if (state?.tree.nodes.get(folder)?.isDir) return t("goesIn", { folder: shown });
    return t(canMakeFolders() ? "goesInMade" : "goesInMissing", { folder: shown });
  };

  useEffect(() => {
    if (!filesOf(workspaceId).listed) void loadTree(workspaceId);
    // The editor's code loads while the person looks at the tree.
    if (withEditor) void preloadEditor().catch(() => undefined);
  }, [workspaceId]);
  // Files made, changed or deleted elsewhere show here without a Refresh.
  useEffect(() => watchTree(workspaceId), [workspaceId]);

  const selected = state?.selected ?? null;
  const selectedIsDir = selected ? (state?.tree.nodes.get(selected)?.isDir ?? false) : false;
  const targetDir = selected ? (selectedIsDir ? selected : parentOf(selected)) : "";
  const canChange = available("write_workspace_file");

  const run = (work: () => Promise<void>) => {
    setActionError(null);
    work().catch((error) => setActionError(errorText(error)));
  };

  const action = (label: string, command: Parameters<typeof available>[0], onClick: () => void, enabled = true) => {
    const can = available(command);
    return (
      <button
        type="button"
        disabled={!can || !enabled}
        title={can ? label : t("notAvailable")}
        aria-description={can ? undefined : t("notAvailable")}
        // A failure shown belongs to the last action: the next one starts without it.
        onClick={() => {
          setActionError(null);
          onClick();
        }}
      >
        {label}
      </button>
    );
  };

  return (
    <div className="files-view">
      <section className="files-side" aria-label={treeLabel ?? t("files")} style={withEditor ? { width: treeWidth } : undefined}>
        <div className="files-toolbar" role="toolbar" aria-label={t("fileActions")}>
          <button type="button" onClick={() => void loadTree(workspaceId, true)} aria-busy={state?.loading.has("") || undefined}>
            {t("refresh")}
          </button>
          {action(t("newFile"), "write_workspace_file", () => setPrompt({ kind: "new-file", path: targetDir }))}
          {action(t("newFolder"), "create_workspace_directory", () => setPrompt({ kind: "new-folder", path: targetDir }))}
          {action(t("rename"), "rename_workspace_item", () => selected && setPrompt({ kind: "rename", path: selected }), !!selected)}
          {action(t("copy"), "paste_workspace_item", () => selected && copyItem(workspaceId, selected), !!selected)}
          {action(t("paste"), "paste_workspace_item", () => run(() => pasteInto(workspaceId, targetDir)), !!state?.clipboard)}
          {action(t("duplicate"), available("duplicate_workspace_item") ? "duplicate_workspace_item" : "copy_workspace_item", () => selected && run(() => duplicateItem(workspaceId, selected)), !!selected)}
          {action(t("trash"), "trash_workspace_item", () => selected && setPrompt({ kind: "trash", path: selected }), !!selected)}
        </div>
        {!canChange && <p className="files-note muted">{t("operationsNotAvailable")}</p>}
        {canChange && !available("create_workspace_directory") && <p className="files-note muted">{t("someOperationsNotAvailable")}</p>}
        <ErrorText error={actionError ?? state?.error} />
        {state?.tree.truncated && (
          <p className="files-note warn" role="status">
            {t("truncated")}
          </p>
        )}
        {state?.loading.has("") && !state.listed && (
          <p className="files-note muted" role="status">
            {t("loading")}
          </p>
        )}
        {state?.listed && state.tree.children.get("")?.length === 0 && <p className="files-note muted">{t("empty")}</p>}
        <FileTree workspaceId={workspaceId} label={treeLabel ?? t("files")} onOpen={onOpen} />
        <ExternalFolders workspaceId={workspaceId} onOpen={onOpen} />
      </section>
      {withEditor && (
        <>
          <Splitter label={t("resizeTree")} orientation="vertical" value={treeWidth} min={160} max={700} direction={1} onChange={setTreeWidth} />
          <EditorPane workspaceId={workspaceId} />
        </>
      )}
      {prompt && prompt.kind !== "trash" && (
        <NamePrompt
          title={prompt.kind === "new-file" ? t("newFile") : prompt.kind === "new-folder" ? t("newFolder") : t("rename")}
          initial={prompt.kind === "rename" ? baseName(prompt.path) : ""}
          // The field holds the name as it is, where an override reorders it:
          // the item is named marked beside it.
          subject={prompt.kind === "rename" ? t("renaming", { name: nameText(baseName(prompt.path)) }) : undefined}
          // A new item says where it goes as the name is typed, a path's folders included.
          where={prompt.kind === "rename" ? undefined : (name) => whereText(prompt.path, name)}
          confirm={prompt.kind === "rename" ? t("rename") : t("create")}
          onClose={() => setPrompt(null)}
          onSubmit={async (name) => {
            const path = prompt.path ? `${prompt.path}/${name}` : name;
            if (prompt.kind === "new-file") await createFile(workspaceId, path, t("exists"));
            else if (prompt.kind === "new-folder") await createFolder(workspaceId, path);
            else await renameItem(workspaceId, prompt.path, name);
          }}
        />
      )}
      {prompt?.kind === "trash" && (
        <ConfirmDialog
          title={t("trashTitle")}
          body={t("trashBody", { name: nameText(baseName(prompt.path)) })}
          confirmLabel={t("trash")}
          danger
          onConfirm={() => trashItem(workspaceId, prompt.path)}
          onClose={() => setPrompt(null)}
        />
      )}
    </div>
  );
}

function NamePrompt(props: {
  title: string;
  initial: string;
  subject?: string;
  where?: (name: string) => string;
  confirm: string;
  onClose: () => void;
  onSubmit: (name: string) => Promise<void>;
}) {
  const { t } = useTranslation("files");
  const [name, setName] = useState(props.initial);
  const { busy, error, run } = useAction();
  const subjectId = useId();
  const whereId = useId();
  const described = [props.subject && subjectId, props.where && whereId].filter(Boolean).join(" ") || undefined;
  const submit = async (event?: React.FormEvent) => {
    event?.preventDefault();
    await run(() => props.onSubmit(name.trim()), props.onClose);
  };
  return (
    <Dialog
      title={props.title}
      onClose={props.onClose}
      footer={
        <>
          <button type="button" onClick={props.onClose}>
            {t("cancel")}
          </button>
          <button type="button" className="primary" disabled={busy || !name.trim()} onClick={() => void submit()}>
            {props.confirm}
          </button>
        </>
      }
    >
      <form onSubmit={(e) => void submit(e)}>
        {props.subject && (
          <p className="files-note" id={subjectId}>
            {props.subject}
          </p>
        )}
        <label className="field">
          <span>{t("name")}</span>
          <input autoFocus value={name} onChange={(e) => setName(e.target.value)} aria-invalid={!!error} aria-describedby={described} />
        </label>
        {props.where && (
          <p className="files-note" id={whereId} role="status">
            {props.where(name)} <span className="muted">{t("pathHint")}</span>
          </p>
        )}
        <ErrorText error={error} />
      </form>
    </Dialog>
  );
}

const SpecHub = lazy(() => import("../SpecHub"));

// Opens a window of its own (the desktop only; a browser has one page).
function openWindow(label: string, workspaceId: string): void {
  void createWebviewWindow({
    label, url: `index.html?window=${encodeURIComponent(label)}&workspace=${encodeURIComponent(workspaceId)}`, width: 1100, height: 760, center: true,
  }).catch((error) => notify("error", errorText(error)));
}

export default function FilesView({ workspaceId }: { workspaceId: string; tab?: unknown }) {
  const { t } = useTranslation("files");
  const [mode, setMode] = useState<"files" | "spec">("files");
  // Any workbench window ("main", or "main-2" from File → New window) offers the detached views.
  const detached = !/^main(?:-\d+)?$/.test(windowLabel());
  return (
    <div className="files-page">
      <div className="files-modes" role="toolbar" aria-label={t("views")}>
        <button type="button" aria-pressed={mode === "files"} onClick={() => setMode("files")}>
          {t("files")}
        </button>
        <button type="button" aria-pressed={mode === "spec"} onClick={() => setMode("spec")}>
          {t("specHub")}
        </button>
        <span className="spacer" />
        {transport() === "desktop" && !detached && (
          <>
            <button type="button" onClick={() => openWindow(`file-explorer-${workspaceId}`, workspaceId)}>
              {t("detachFiles")}
            </button>
            <button type="button" onClick={() => openWindow("spec-hub", workspaceId)}>
              {t("detachSpec")}
            </button>
          </>
        )}
      </div>
      <div className="files-page-body">
        {mode === "files" ? (
          <FilesBrowser workspaceId={workspaceId} />
        ) : (
          <Suspense fallback={<div className="loading" role="status" />}>
            <SpecHub workspaceId={workspaceId} />
          </Suspense>
        )}
      </div>
    </div>
  );
}
