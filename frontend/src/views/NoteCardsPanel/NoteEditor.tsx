// A note written or edited: title, Markdown body, images pasted, dropped or
// picked (the kept ones by their stored path, new ones as data), and a
// sanitised preview.
import { useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { Dialog, ErrorText } from "../../components/Dialog";
import { useAction } from "../../components/useAction";
import type { NoteCardAttachment } from "../../native/commands.generated";
import { errorText } from "../../stores/errors";
import { imageFiles, MAX_IMAGE_BYTES, readAsDataUrl } from "./images";
import { pageErrorText } from "../../i18n/pageError";
import { nowT } from "../../i18n";

export interface Editing {
  id: string | null;
  title: string;
  body: string;
  kept: NoteCardAttachment[];
}

interface NewImage {
  name: string;
  dataUrl: string;
}

export function NoteEditor({
  editing,
  onClose,
  onSave,
}: {
  editing: Editing;
  onClose: () => void;
  onSave: (title: string, body: string, inputs: string[]) => Promise<void>;
}) {
  const { t } = useTranslation("notes");
  const [title, setTitle] = useState(editing.title);
  const [body, setBody] = useState(editing.body);
  const [kept, setKept] = useState(editing.kept);
  const [added, setAdded] = useState<NewImage[]>([]);
  const [preview, setPreview] = useState<string | null>(null);
  const { busy, error, run, setError } = useAction();
  const picker = useRef<HTMLInputElement>(null);

  const addFiles = async (files: File[]) => {
    for (const file of files) {
      if (file.size > MAX_IMAGE_BYTES) {
        setError(pageErrorText(() => nowT(t)("tooBig", { name: file.name || "image" })));
        continue;
      }
      try {
        const dataUrl = await readAsDataUrl(file);
        setAdded((list) => [...list, { name: file.name || "image", dataUrl }]);
      } catch (e) {
        setError(errorText(e));
      }
    }
  };
  const showPreview = async () => {
    if (preview !== null) return setPreview(null);
    const [{ default: MarkdownIt }, { default: DOMPurify }] = await Promise.all([import("markdown-it"), import("dompurify")]);
    setPreview(DOMPurify.sanitize(new MarkdownIt({ linkify: true }).render(body)));
  };
  const save = () => run(() => onSave(title.trim(), body, [...kept.map((a) => a.relativePath), ...added.map((a) => a.dataUrl)]), onClose);

  return (
    <Dialog
      title={editing.id ? t("editTitle") : t("createTitle")}
      onClose={onClose}
      wide
      footer={
        <>
          <button type="button" onClick={onClose} disabled={busy}>
            {t("cancel")}
          </button>
          <button type="button" className="primary" disabled={busy || (!title.trim() && !body.trim() && added.length === 0)} onClick={() => void save()}>
            {t("save")}
          </button>
        </>
      }
    >
      <label className="field">
        {t("noteTitle")}
        <input autoFocus value={title} onChange={(e) => setTitle(e.target.value)} />
      </label>
      <label className="field">
        {t("body")}
        <textarea
          rows={8}
          value={body}
          onChange={(e) => setBody(e.target.value)}
          onPaste={(e) => {
            const files = imageFiles(e.clipboardData?.items);
            if (files.length === 0) return;
            e.preventDefault();
            void addFiles(files);
          }}
          onDragOver={(e) => e.preventDefault()}
          onDrop={(e) => {
            const files = imageFiles(e.dataTransfer?.files);
            if (files.length === 0) return;
            e.preventDefault();
            void addFiles(files);
          }}
        />
      </label>
      <p className="muted">{t("bodyHint")}</p>
      <div className="nc-images" role="group" aria-label={t("images")}>
        {kept.map((a) => (
          <span key={a.relativePath} className="nc-chip">
            {a.fileName}
            <button type="button" className="icon-button" aria-label={t("removeImage", { name: a.fileName })} onClick={() => setKept(kept.filter((k) => k !== a))}>
              ×
            </button>
          </span>
        ))}
        {added.map((a, i) => (
          <span key={i} className="nc-chip">
            <img src={a.dataUrl} alt={a.name} height={32} />
            <button type="button" className="icon-button" aria-label={t("removeImage", { name: a.name })} onClick={() => setAdded(added.filter((x) => x !== a))}>
              ×
            </button>
          </span>
        ))}
        <button type="button" className="small" onClick={() => picker.current?.click()}>
          {t("addImage")}
        </button>
        <input
          ref={picker}
          type="file"
          accept="image/*"
          multiple
          hidden
          aria-label={t("addImage")}
          onChange={(e) => {
            void addFiles(imageFiles(e.target.files));
            e.target.value = "";
          }}
        />
        <button type="button" className="small" aria-pressed={preview !== null} onClick={() => void showPreview()}>
          {t("preview")}
        </button>
      </div>
      {preview !== null && <div className="nc-preview markdown" aria-label={t("preview")} dangerouslySetInnerHTML={{ __html: preview }} />}
      <ErrorText error={error} />
    </Dialog>
  );
}
