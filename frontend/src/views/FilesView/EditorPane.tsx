// The open files: a tab per file, the editor of the active one with Save, and
// the notice when the file changed on disk while open.
import { lazy, Suspense, useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { BidiText, showBidi } from "../../components/bidi";
import { ConfirmDialog } from "../../components/ConfirmDialog";
import { preloadable } from "../../components/preloadable";
import { ErrorText } from "../../components/Dialog";
import { activateDoc, available, checkDisk, closeDoc, editDoc, findCode, keepMine, openFile, reloadDoc, saveDoc, saveUnlessChangedOnDisk, useFiles, type CodeLocation } from "../../stores/files";
import { errorText } from "../../stores/errors";
import { changedOnDisk, isDirty, isPreviewOnly, saveWouldOverwrite } from "../../stores/files/doc";
import { call, canCall, listen } from "../../stores/files/commands";
import { externalWritable, isExternalPath } from "../../stores/files/external";
import { baseName } from "../../stores/files/tree";
import { useSettings } from "../../stores/settings";
import { workspaceById } from "../../stores/workspaces";
import type { EditorHandle } from "../FileCodeMirrorEditorImpl";
import { OpenCodeCodeIntel } from "./OpenCodeCodeIntel";
import { FilePreview, previewKind } from "./Preview";

// Loaded ahead while the tree shows (preloadEditor), so a file opened then paints at once.
const { Component: Editor, preload: preloadEditor } = preloadable(() => import("../FileCodeMirrorEditorImpl"));
export { preloadEditor };
const Compare = lazy(() => import("../../components/editor/Compare"));

// How often the open file is read again where no watcher tells of changes.
const DISK_POLL_MS = 1500;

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
  const [found, setFound] = useState<{ kind: "definition" | "references"; items: CodeLocation[] } | null>(null);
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
      <div className="editor-tabs" role="tablist" aria-label={t("openFiles")}>
        {docs.map((doc) => {
          const selected = doc.path === activePath;
          const dirty = isDirty(doc);
          return (
            <span key={doc.path} className={`editor-tab${selected ? " selected" : ""}`}>
              <button
                type="button"
                role="tab"
                aria-selected={selected}
                title={showBidi(doc.path)}
                aria-keyshortcuts="Delete"
                onClick={() => activateDoc(workspaceId, doc.path)}
                onKeyDown={(e) => {
                  if (e.key !== "Delete") return;
                  e.preventDefault();
                  closeDoc(workspaceId, doc.path);
                }}
              >
                <BidiText text={baseName(doc.path)} />
                {dirty && (
                  <span className="dirty-mark" aria-label={t("unsaved")}>
                    {" ●"}
                  </span>
                )}
              </button>
              {/* Out of the tab list's tree, as the workspace's tabs: Delete closes. */}
              <button type="button" className="icon-button" tabIndex={-1} aria-hidden="true" title={t("closeFile", { name: showBidi(baseName(doc.path)) })} onClick={() => closeDoc(workspaceId, doc.path)}>
                ×
              </button>
            </span>
          );
        })}
      </div>
      {!active && <p className="editor-empty muted">{t("noFile")}</p>}
      {active && (
        <>
          <div className="editor-toolbar" role="toolbar" aria-label={showBidi(baseName(active.path))}>
            <span className="editor-path" title={showBidi(active.path)}>
              <BidiText text={active.path} />
            </span>
            <span className="spacer" />
            {kind === "markdown" && !previewOnly && (
              // One name, pressed while the source shows: a toggle whose name
              // changed with its state read as pressed when it was not.
              <button type="button" aria-pressed={showSource[active.path] === true} onClick={() => setShowSource((s) => ({ ...s, [active.path]: !s[active.path] }))}>
                {t("source")}
              </button>
            )}
            {!asPreview && (
              <>
                <button type="button" onClick={() => editor.current?.search()}>
                  {t("search")}
                </button>
                <button type="button" onClick={() => editor.current?.goToLine()}>
                  {t("goToLine")}
                </button>
                {canFind && (
                  <>
                    <button type="button" title="F12" onClick={() => find("definition")}>
                      {t("goToDefinition")}
                    </button>
                    <button type="button" title="Shift+F12" onClick={() => find("references")}>
                      {t("findReferences")}
                    </button>
                  </>
                )}
              </>
            )}
            <button
              type="button"
              className="primary"
              disabled={!canSave || previewOnly || !isDirty(active)}
              title={canSave ? undefined : t("saveNotAvailable")}
              onClick={save}
            >
              {t("save")}
            </button>
          </div>
          {!canSave && <p className="files-note muted">{t("saveNotAvailable")}</p>}
          <ErrorText error={error ?? codeError} />
          {found && (
            <div className="code-results">
              <div className="code-results-head">
                <span>{found.items.length === 0 ? t("nothingFound") : found.kind === "definition" ? t("definitions") : t("references")}</span>
                <button type="button" className="icon-button" aria-label={t("closeResults")} onClick={() => setFound(null)}>
                  ×
                </button>
              </div>
              <ul aria-label={found.kind === "definition" ? t("definitions") : t("references")}>
                {found.items.map((item) => (
                  <li key={`${item.path}:${item.line}:${item.column}`}>
                    <button type="button" className="link-button" onClick={() => void openFile(workspaceId, item.path, item.line, item.column)}>
                      {item.path}:{item.line}
                    </button>
                  </li>
                ))}
              </ul>
            </div>
          )}
          {!asPreview && <OpenCodeCodeIntel workspaceId={workspaceId} path={active.path} position={() => editor.current?.position() ?? null} />}
          {active.gone && (
            <div className="disk-notice" role="alert">
              <span>{t("goneFromDisk", { name: showBidi(baseName(active.path)) })}</span>
              <button type="button" onClick={() => closeDoc(workspaceId, active.path)}>
                {t("closeGone")}
              </button>
            </div>
          )}
          {changedOnDisk(active) && (
            <div className="disk-notice" role="alert">
              <span>{t("changedOnDisk", { name: showBidi(baseName(active.path)) })}</span>
              <button type="button" onClick={() => reloadDoc(workspaceId, active.path)}>
                {t("reload")}
              </button>
              <button type="button" aria-pressed={comparing} onClick={() => setComparing((c) => !c)}>
                {comparing ? t("hideCompare") : t("compare")}
              </button>
              <button type="button" onClick={() => keepMine(workspaceId, active.path)}>
                {t("keepMine")}
              </button>
            </div>
          )}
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
          body={t("overwriteBody", { name: showBidi(baseName(active.path)) })}
          confirmLabel={t("overwrite")}
          danger
          onConfirm={() => saveDoc(workspaceId, active.path)}
          onClose={() => setConfirmOverwrite(false)}
        />
      )}
      {confirmRecreate && active && (
        <ConfirmDialog
          title={t("recreateTitle")}
          body={t("recreateBody", { name: showBidi(baseName(active.path)) })}
          confirmLabel={t("recreate")}
          onConfirm={() => saveDoc(workspaceId, active.path)}
          onClose={() => setConfirmRecreate(false)}
        />
      )}
    </section>
  );
}

// Notices changes to the open file made by someone else: the native watcher
// where there is one (its own reads when the settings turn watching off),
// else a read every DISK_POLL_MS; and on coming back to the window. The
// settings can turn the noticing off altogether.
function useDiskWatch(workspaceId: string, path: string | null): void {
  const aware = useSettings((s) => s.settings?.detachedExternalChangeAwarenessEnabled !== false);
  const watcherEnabled = useSettings((s) => s.settings?.detachedExternalChangeWatcherEnabled !== false);
  useEffect(() => {
    if (!path || !aware) return;
    const check = () => void checkDisk(workspaceId, path);
    const stops: (() => void)[] = [];
    const onFocus = () => check();
    window.addEventListener("focus", onFocus);
    stops.push(() => window.removeEventListener("focus", onFocus));
    const root = workspaceById(workspaceId)?.path;
    if (canCall("configure_detached_external_change_monitor") && root && !isExternalPath(path)) {
      stops.push(
        listen("detached-external-file-change-batch", (payload) => {
          const events = Array.isArray(payload) ? payload : [payload];
          if (events.some((e) => e?.workspaceId === workspaceId && e.normalizedPath === path)) check();
        }),
      );
      void call("configure_detached_external_change_monitor", { workspaceId, workspacePath: root, activeFilePath: path, watcherEnabled }).catch(() => undefined);
      stops.push(() => void call("clear_detached_external_change_monitor", { workspaceId }).catch(() => undefined));
    } else {
      const timer = setInterval(check, DISK_POLL_MS);
      stops.push(() => clearInterval(timer));
    }
    return () => stops.forEach((stop) => stop());
  }, [workspaceId, path, aware, watcherEnabled]);
}
