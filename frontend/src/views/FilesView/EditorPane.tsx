// The open files: a tab per file, the editor of the active one with Save, and
// the notice when the file changed on disk while open.
import { lazy, Suspense, useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { nameText } from "../../components/Name";
import { ConfirmDialog } from "../../components/ConfirmDialog";
import { preloadable } from "../../components/preloadable";
import { ErrorText } from "../../components/Dialog";
import { available, checkDisk, editDoc, findCode, openFile, saveDoc, saveUnlessChangedOnDisk, useFiles, watchOpenFile } from "../../stores/files";
import { errorText } from "../../stores/errors";
import { isPreviewOnly, saveWouldOverwrite } from "../../stores/files/doc";
import { externalWritable, isExternalPath } from "../../stores/files/external";
import { baseName } from "../../stores/files/tree";
import { useSettings } from "../../stores/settings";
import { workspaceById } from "../../stores/workspaces";
import type { EditorHandle } from "../FileCodeMirrorEditorImpl";
import { CodeResults, type Found } from "./CodeResults";
import { DiskNotices } from "./DiskNotices";
import { EditorTabs } from "./EditorTabs";
import { EditorToolbar } from "./EditorToolbar";
import { OpenCodeCodeIntel } from "./OpenCodeCodeIntel";
import { FilePreview, previewKind } from "./Preview";

// Loaded ahead while the tree shows (preloadEditor), so a file opened then paints at once.
const { Component: Editor, preload: preloadEditor } = preloadable(() => import("../FileCodeMirrorEditorImpl"));
export { preloadEditor };
const Compare = lazy(() => import("../../components/editor/Compare"));

export function EditorPane({ workspaceId }: { workspaceId: string }) {
  const { t } = useTranslation("files");
  const state = useFiles((s) => s.byWorkspace[workspaceId]);
  const docs = state?.docs ?? [];
  const active = docs.find((d) => d.path === state?.active) ?? null;
  const [comparing, setComparing] = useState(false);
  const [confirmOverwrite, setConfirmOverwrite] = useState(false);
  const [confirmRecreate, setConfirmRecreate] = useState(false);
  const [showSource, setShowSource] = useState<Record<string, boolean>>({});
  const editor = useRef<EditorHandle>(null);
  const activePath = active?.path ?? null;
  const [found, setFound] = useState<Found | null>(null);
  const [codeError, setCodeError] = useState<string | null>(null);
  const canFind = available("code_intel_definition");

  const find = (kind: "definition" | "references") => {
    const at = editor.current?.position();
    if (!active || !at) return;
    setCodeError(null);
    findCode(workspaceId, workspaceById(workspaceId)?.path, kind, active.path, at.line, at.character).then(
      (items) => {
        if (kind === "definition" && items.length === 1 && items[0]) {
          setFound(null);
          void openFile(workspaceId, items[0].path, items[0].line, items[0].column);
        } else setFound({ kind, items });
      },
      (e) => setCodeError(errorText(e)),
    );
  };

  useDiskWatch(workspaceId, activePath);
  useEffect(() => setComparing(false), [activePath]);
  useEffect(() => setCodeError(null), [activePath]);

  const save = () => {
    if (!active) return;
    if (active.gone) return setConfirmRecreate(true);
    if (saveWouldOverwrite(active)) return setConfirmOverwrite(true);
    void saveUnlessChangedOnDisk(workspaceId, active.path).then(
      (outcome) => {
        if (outcome === "changed") setConfirmOverwrite(true);
        if (outcome === "gone") setConfirmRecreate(true);
      },
      () => undefined,
    );
  };

  const kind = active ? previewKind(active.path) : null;
  const previewOnly = active ? isPreviewOnly(active) : false;
  const asPreview = active && (kind === "image" || kind === "pdf" || previewOnly || (kind === "markdown" && !showSource[active.path]));
  const error = active ? state?.docErrors[active.path] : null;
  const canSave = active && isExternalPath(active.path) ? externalWritable(workspaceId, active.path) : available("write_workspace_file");

  return (
    <section className="editor-pane" aria-label={t("editor")}>
      <EditorTabs workspaceId={workspaceId} docs={docs} activePath={activePath} />
      {!active && <p className="editor-empty muted">{t("noFile")}</p>}
      {active && (
        <>
          <EditorToolbar
            doc={active}
            editor={editor}
            sourceToggle={kind === "markdown" && !previewOnly}
            showingSource={showSource[active.path] === true}
            onToggleSource={() => setShowSource((s) => ({ ...s, [active.path]: !s[active.path] }))}
            editing={!asPreview}
            onFind={canFind ? find : null}
            canSave={canSave}
            previewOnly={previewOnly}
            onSave={save}
          />
          {!canSave && <p className="files-note muted">{t("saveNotAvailable")}</p>}
          <ErrorText error={error ?? codeError} />
          {found && <CodeResults workspaceId={workspaceId} found={found} onClose={() => setFound(null)} />}
          {!asPreview && <OpenCodeCodeIntel workspaceId={workspaceId} path={active.path} position={() => editor.current?.position() ?? null} />}
          <DiskNotices workspaceId={workspaceId} doc={active} comparing={comparing} onToggleCompare={() => setComparing((c) => !c)} />
          <div
            className="editor-body"
            onKeyDown={(e) => {
              if (e.key !== "F12" || !canFind) return;
              e.preventDefault();
              find(e.shiftKey ? "references" : "definition");
            }}
          >
            <Suspense fallback={<div className="loading" role="status" />}>
              {comparing && active.disk !== null ? (
                <Compare path={active.path} left={active.disk} right={active.text} leftLabel={t("onDisk")} rightLabel={t("yours")} />
              ) : asPreview ? (
                <FilePreview workspaceId={workspaceId} doc={active} kind={previewOnly && kind === "text" ? "text" : (kind ?? "text")} />
              ) : (
                <Editor
                  ref={editor}
                  key={active.path}
                  path={active.path}
                  text={active.text}
                  label={t("editor")}
                  readOnly={!canSave}
                  reveal={state?.reveal?.path === active.path ? state.reveal : null}
                  onChange={(text) => editDoc(workspaceId, active.path, text)}
                  onSave={save}
                />
              )}
            </Suspense>
          </div>
        </>
      )}
      {confirmOverwrite && active && (
        <ConfirmDialog
          title={t("overwriteTitle")}
          body={t("overwriteBody", { name: nameText(baseName(active.path)) })}
          confirmLabel={t("overwrite")}
          danger
          onConfirm={() => saveDoc(workspaceId, active.path)}
          onClose={() => setConfirmOverwrite(false)}
        />
      )}
      {confirmRecreate && active && (
        <ConfirmDialog
          title={t("recreateTitle")}
          body={t("recreateBody", { name: nameText(baseName(active.path)) })}
          confirmLabel={t("recreate")}
          onConfirm={() => saveDoc(workspaceId, active.path)}
          onClose={() => setConfirmRecreate(false)}
        />
      )}
    </section>
  );
}

// Notices changes to the open file made by someone else (the store's watch),
// and on coming back to the window. The settings can turn the noticing off
// altogether.
function useDiskWatch(workspaceId: string, path: string | null): void {
  const aware = useSettings((s) => s.settings?.detachedExternalChangeAwarenessEnabled !== false);
  const watcherEnabled = useSettings((s) => s.settings?.detachedExternalChangeWatcherEnabled !== false);
  useEffect(() => {
    if (!path || !aware) return;
    const onFocus = () => void checkDisk(workspaceId, path);
    window.addEventListener("focus", onFocus);
    const stopWatch = watchOpenFile(workspaceId, path, workspaceById(workspaceId)?.path, watcherEnabled);
    return () => {
      window.removeEventListener("focus", onFocus);
      stopWatch();
    };
  }, [workspaceId, path, aware, watcherEnabled]);
}
