// The active file's toolbar: its path, the markdown source toggle, the
// editor's search and code navigation, and Save.
import type { RefObject } from "react";
import { useTranslation } from "react-i18next";
import { Name, nameText } from "../../components/Name";
import { UnavailableButton } from "../../components/NotServed";
import { isDirty, type FileDoc } from "../../stores/files/doc";
import { baseName } from "../../stores/files/tree";
import type { EditorHandle } from "../FileCodeMirrorEditorImpl";

interface Props {
  doc: FileDoc;
  editor: RefObject<EditorHandle | null>;
  // The source toggle is offered for markdown that is not only previewed.
  sourceToggle: boolean;
  showingSource: boolean;
  onToggleSource: () => void;
  // The editor's own tools, when the file shows in the editor.
  editing: boolean;
  onFind: ((kind: "definition" | "references") => void) | null;
  canSave: boolean;
  previewOnly: boolean;
  onSave: () => void;
}

export function EditorToolbar({ doc, editor, sourceToggle, showingSource, onToggleSource, editing, onFind, canSave, previewOnly, onSave }: Props) {
  const { t } = useTranslation("files");
  return (
    <div className="editor-toolbar" role="toolbar" aria-label={nameText(baseName(doc.path))}>
      <span className="editor-path" title={nameText(doc.path)}>
        <Name text={doc.path} />
      </span>
      <span className="spacer" />
      {sourceToggle && (
        // One name, pressed while the source shows: a toggle whose name
        // changed with its state read as pressed when it was not.
        <button type="button" aria-pressed={showingSource} onClick={onToggleSource}>
          {t("source")}
        </button>
      )}
      {editing && (
        <>
          <button type="button" onClick={() => editor.current?.search()}>
            {t("search")}
          </button>
          <button type="button" onClick={() => editor.current?.goToLine()}>
            {t("goToLine")}
          </button>
          {onFind && (
            <>
              <button type="button" title="F12" onClick={() => onFind("definition")}>
                {t("goToDefinition")}
              </button>
              <button type="button" title="Shift+F12" onClick={() => onFind("references")}>
                {t("findReferences")}
              </button>
            </>
          )}
        </>
      )}
      {canSave ? (
        <button type="button" className="primary" disabled={previewOnly || !isDirty(doc)} onClick={onSave}>
          {t("save")}
        </button>
      ) : (
        <UnavailableButton className="primary" reason={t("saveNotAvailable")}>
          {t("save")}
        </UnavailableButton>
      )}
    </div>
  );
}
