// The spec hub: a project's specification folder ("openspec") kept outside
// or inside the workspace, its files listed, read, edited and saved.
import { useVirtualizer } from "@tanstack/react-virtual";
import { Suspense, useEffect, useMemo, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { ErrorText } from "../../components/Dialog";
import { useAction } from "../../components/useAction";
import { preloadable } from "../../components/preloadable";
import { registerStrings } from "../../i18n";
import { errorText } from "../../stores/errors";
import { flushClientStores, patchClientStore, readClientValue } from "../../stores/clientStore";
import { edited, isDirty, openedDoc, saved, type FileDoc } from "../../stores/files/doc";
import { call, type WorkspaceFilesResponse } from "../../stores/files/commands";
import { emptyTree, mergeListing, visibleRows } from "../../stores/files/tree";
import { workspaceById } from "../../stores/workspaces";
import { strings } from "./strings";
import "./spec-hub.css";

registerStrings("spec", strings);

// Loaded while the tree shows, so the first file opened paints at once.
const { Component: Editor, preload: preloadEditor } = preloadable(() => import("../FileCodeMirrorEditorImpl"));

function storedRoot(workspaceId: string): string {
  const roots = readClientValue<Record<string, string>>("app", "specRoots", {});
  return (roots && typeof roots[workspaceId] === "string" ? roots[workspaceId] : null) ?? workspaceById(workspaceId)?.path ?? "";
}

export default function SpecHub({ workspaceId }: { workspaceId: string | null }) {
  const { t } = useTranslation("spec");
  const [root, setRoot] = useState(() => (workspaceId ? storedRoot(workspaceId) : ""));
  const [listing, setListing] = useState<WorkspaceFilesResponse | null>(null);
  const [doc, setDoc] = useState<FileDoc | null>(null);
  const { busy, error, run, setError } = useAction();
  const scroller = useRef<HTMLDivElement>(null);

  const load = async (specRoot: string) => {
    if (!workspaceId || !specRoot.trim()) return;
    await run(async () => {
      try {
        // The native side serves only the workspace's own spec folder or the
        // root stored for it, so the user's choice is stored before it is listed.
        const roots = readClientValue<Record<string, string>>("app", "specRoots", {}) ?? {};
        if (roots[workspaceId] !== specRoot.trim()) {
          patchClientStore("app", { specRoots: { ...roots, [workspaceId]: specRoot.trim() } });
          await flushClientStores();
        }
        setListing(await call("list_external_spec_tree", { workspaceId, specRoot: specRoot.trim() }));
      } catch (e) {
        // A root that failed lists nothing, not the files of the one before.
        setListing(null);
        throw e;
      }
    });
  };

  useEffect(() => {
    if (workspaceId) void load(storedRoot(workspaceId));
  }, [workspaceId]);
  useEffect(() => {
    void preloadEditor().catch(() => undefined);
  }, []);

  const rows = useMemo(() => {
    if (!listing) return [];
    const tree = mergeListing(emptyTree(), listing, null);
    return visibleRows(tree, new Set(listing.directories.concat(Array.from(tree.nodes.values()).filter((n) => n.isDir).map((n) => n.path))));
  }, [listing]);
  const virtual = useVirtualizer({ count: rows.length, getScrollElement: () => scroller.current, estimateSize: () => 24, overscan: 12 });

  const openSpec = async (path: string) => {
    if (!workspaceId) return;
    setError(null);
    try {
      const file = await call("read_external_spec_file", { workspaceId, specRoot: root.trim(), path });
      setDoc(openedDoc(path, file.content, file.truncated));
    } catch (e) {
      setError(errorText(e));
    }
  };
  const save = async () => {
    if (!workspaceId || !doc) return;
    const content = doc.text;
    try {
      await call("write_external_spec_file", { workspaceId, specRoot: root.trim(), path: doc.path, content });
      setDoc((d) => (d ? saved(d, content) : d));
    } catch (e) {
      setError(errorText(e));
    }
  };

  if (!workspaceId) return <p className="files-note muted">{t("noWorkspace")}</p>;
  return (
    <section className="spec-hub" aria-label={t("title")}>
      <form
        className="spec-root"
        onSubmit={(e) => {
          e.preventDefault();
          void load(root);
        }}
      >
        <label className="field-inline">
          <span>{t("root")}</span>
          <input value={root} onChange={(e) => setRoot(e.target.value)} aria-describedby="spec-root-hint" />
        </label>
        <button type="submit" disabled={busy || !root.trim()}>
          {t("open")}
        </button>
      </form>
      <p id="spec-root-hint" className="files-note muted">
        {t("rootHint")}
      </p>
      <ErrorText error={error} />
      {listing?.limit_hit && <p className="files-note warn">{t("truncated")}</p>}
      <div className="spec-body">
        <div ref={scroller} className="spec-list">
          {listing && rows.length === 0 && <p className="files-note muted">{t("none")}</p>}
          <div role="tree" aria-label={t("files")} style={{ height: virtual.getTotalSize(), position: "relative" }}>
            {virtual.getVirtualItems().map((item) => {
              const row = rows[item.index]!;
              return (
                <div
                  key={row.path}
                  role="treeitem"
                  aria-label={row.name}
                  aria-level={row.depth + 1}
                  aria-expanded={row.isDir ? true : undefined}
                  aria-selected={doc?.path === row.path}
                  tabIndex={doc?.path === row.path || (!doc && item.index === 0) ? 0 : -1}
                  className={`spec-row${doc?.path === row.path ? " selected" : ""}`}
                  style={{ transform: `translateY(${item.start}px)`, paddingLeft: 6 + row.depth * 14 }}
                  onClick={() => !row.isDir && void openSpec(row.path)}
                  onKeyDown={(e) => e.key === "Enter" && !row.isDir && void openSpec(row.path)}
                >
                  {row.isDir ? "▾ " : ""}
                  {row.name}
                </div>
              );
            })}
          </div>
        </div>
        <div className="spec-editor">
          {!doc && <p className="files-note muted">{t("noFile")}</p>}
          {doc && (
            <>
              <div className="editor-toolbar" role="toolbar" aria-label={doc.path}>
                <span className="editor-path">{doc.path}</span>
                {isDirty(doc) && <span aria-label={t("unsaved")}> ●</span>}
                <span className="spacer" />
                <button type="button" className="primary" disabled={!isDirty(doc) || doc.truncated} onClick={() => void save()}>
                  {t("save")}
                </button>
              </div>
              {doc.truncated && <p className="files-note warn">{t("fileTruncated")}</p>}
              <Suspense fallback={<div className="loading" role="status" />}>
                <Editor key={doc.path} path={doc.path} text={doc.text} label={t("editor")} readOnly={doc.truncated} onChange={(text) => setDoc((d) => (d ? edited(d, text) : d))} onSave={() => void save()} />
              </Suspense>
            </>
          )}
        </div>
      </div>
    </section>
  );
}
