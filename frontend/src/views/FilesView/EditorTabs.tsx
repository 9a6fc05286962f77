// The open files' tab strip: a tab per file, marked while unsaved; Delete on
// a tab (or its close mark) closes the file.
import { useTranslation } from "react-i18next";
import { Name, nameText } from "../../components/Name";
import { activateDoc, closeDoc } from "../../stores/files";
import { isDirty, type FileDoc } from "../../stores/files/doc";
import { baseName } from "../../stores/files/tree";

export function EditorTabs({ workspaceId, docs, activePath }: { workspaceId: string; docs: FileDoc[]; activePath: string | null }) {
  const { t } = useTranslation("files");
  return (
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
              title={nameText(doc.path)}
              aria-keyshortcuts="Delete"
              onClick={() => activateDoc(workspaceId, doc.path)}
              onKeyDown={(e) => {
                if (e.key !== "Delete") return;
                e.preventDefault();
                closeDoc(workspaceId, doc.path);
              }}
            >
              <Name text={baseName(doc.path)} />
              {dirty && (
                <span className="dirty-mark" aria-label={t("unsaved")}>
                  {" ●"}
                </span>
              )}
            </button>
            {/* Out of the tab list's tree, as the workspace's tabs: Delete closes. */}
            <button type="button" className="icon-button" tabIndex={-1} aria-hidden="true" title={t("closeFile", { name: nameText(baseName(doc.path)) })} onClick={() => closeDoc(workspaceId, doc.path)}>
              ×
            </button>
          </span>
        );
      })}
    </div>
  );
}
