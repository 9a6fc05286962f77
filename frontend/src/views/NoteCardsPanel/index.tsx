// The workspace's note cards: Markdown with images (pasted, dropped or
// picked), searched and paged, edited, archived and restored, deleted.
import { useCallback, useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { Pager } from "../../components/Pager";
import { ConfirmDialog } from "../../components/ConfirmDialog";
import { Dialog, ErrorText } from "../../components/Dialog";
import { registerStrings } from "../../i18n";
import { errorText } from "../../stores/errors";
import {
  noteCardArchive,
  noteCardCreate,
  noteCardDelete,
  noteCardGet,
  noteCardList,
  noteCardListAvailable,
  noteCardRestore,
  noteCardUpdate,
} from "../../stores/companion/notes";
import type { NoteCardAttachment, WorkspaceNoteCardSummary } from "../../native/commands.generated";
import { useWorkspaces } from "../../stores/workspaces";
import type { TabViewProps } from "../../stores/ui";
import { imageFiles, MAX_IMAGE_BYTES, readAsDataUrl } from "./images";
import { strings } from "./strings";
import "./note-cards.css";
import { Name, nameText } from "../../components/Name";

registerStrings("notes", strings);

const PAGE_SIZE = 24;

interface Editing {
  id: string | null;
  title: string;
  body: string;
  kept: NoteCardAttachment[];
}

export default function NoteCardsPanel({ workspaceId }: TabViewProps) {
  const { t } = useTranslation("notes");
  const ws = useWorkspaces((s) => s.workspaces.find((w) => w.id === workspaceId));
  const [archived, setArchived] = useState(false);
  const [query, setQuery] = useState("");
  const [page, setPage] = useState(1);
  const [items, setItems] = useState<WorkspaceNoteCardSummary[] | null>(null);
  const [total, setTotal] = useState(0);
  const [error, setError] = useState<string | null>(null);
  const [editing, setEditing] = useState<Editing | null>(null);
  const [removing, setRemoving] = useState<WorkspaceNoteCardSummary | null>(null);
  const where = { workspaceId, workspaceName: ws?.name ?? null, workspacePath: ws?.path ?? null };

  const load = useCallback(async () => {
    try {
      const result = await noteCardList({
        workspaceId,
        workspaceName: ws?.name ?? null,
        workspacePath: ws?.path ?? null,
        archived,
        query: query.trim() || null,
        // The native pages count from 0; the page shows them from 1.
        page: page - 1,
        pageSize: PAGE_SIZE,
      });
      setItems(result.items);
      setTotal(result.total);
      setError(null);
    } catch (e) {
      setError(errorText(e));
    }
  }, [workspaceId, ws?.name, ws?.path, archived, query, page]);

  useEffect(() => {
    if (noteCardListAvailable()) void load();
  }, [load]);

  if (!noteCardListAvailable()) return <p className="companion-unavailable">{t("notAvailable")}</p>;

  const act = async (work: () => Promise<unknown>) => {
    try {
      await work();
      await load();
    } catch (e) {
      setError(errorText(e));
    }
  };
  const openEditor = async (card: WorkspaceNoteCardSummary) => {
    try {
      const full = await noteCardGet({ ...where, noteId: card.id });
      if (!full) throw new Error(card.title);
      setEditing({ id: full.id, title: full.title, body: full.bodyMarkdown, kept: full.attachments });
    } catch (e) {
      setError(errorText(e));
    }
  };
  const pages = Math.max(1, Math.ceil(total / PAGE_SIZE));

  return (
    <div className="note-cards">
      <header className="nc-header">
        <h2>{t("title")}</h2>
        <input
          type="search"
          aria-label={t("search")}
          placeholder={t("search")}
          value={query}
          onChange={(e) => {
            setQuery(e.target.value);
            setPage(1);
          }}
        />
        <label className="nc-toggle">
          <input
            type="checkbox"
            checked={archived}
            onChange={(e) => {
              setArchived(e.target.checked);
              setPage(1);
            }}
          />
          {t("showArchived")}
        </label>
        <button type="button" className="primary" onClick={() => setEditing({ id: null, title: "", body: "", kept: [] })}>
          {t("newNote")}
        </button>
      </header>
      <ErrorText error={error} />
      {items && (
        <p className="muted" role="status">
          {items.length === 0 ? (query ? t("noMatch") : archived ? t("emptyArchived") : t("empty")) : t("total", { count: total })}
        </p>
      )}
      <ul className="nc-grid" aria-label={archived ? t("showArchived") : t("active")}>
        {(items ?? []).map((card) => {
          const shown = card.title || t("untitled");
          // Accessible names and tooltips carry the title with its marks too.
          const title = nameText(shown);
          return (
            <li key={card.id} className="nc-card" aria-label={title}>
              <strong>
                <Name text={shown} />
              </strong>
              <p className="nc-excerpt">{card.plainTextExcerpt}</p>
              {card.imageCount > 0 && <p className="muted">{t("imageCount", { count: card.imageCount })}</p>}
              <div className="nc-actions">
                <button type="button" className="small" aria-label={`${t("edit")} ${title}`} onClick={() => void openEditor(card)}>
                  {t("edit")}
                </button>
                {card.archived ? (
                  <button type="button" className="small" aria-label={`${t("restore")} ${title}`} onClick={() => void act(() => noteCardRestore({ ...where, noteId: card.id }))}>
                    {t("restore")}
                  </button>
                ) : (
                  <button type="button" className="small" aria-label={`${t("archive")} ${title}`} onClick={() => void act(() => noteCardArchive({ ...where, noteId: card.id }))}>
                    {t("archive")}
                  </button>
                )}
                <button type="button" className="small" aria-label={`${t("delete")} ${title}`} onClick={() => setRemoving(card)}>
                  {t("delete")}
                </button>
              </div>
            </li>
          );
        })}
      </ul>
      <Pager page={page} pages={pages} onPage={setPage} className="nc-pages" />
      {editing && (
        <NoteEditor
          editing={editing}
          onClose={() => setEditing(null)}
          onSave={async (title, body, inputs) => {
            if (editing.id)
              await noteCardUpdate({
                workspaceId,
                noteId: editing.id,
                patch: { workspaceName: where.workspaceName, workspacePath: where.workspacePath, title, bodyMarkdown: body, attachmentInputs: inputs },
              });
            else await noteCardCreate({ input: { ...where, title, bodyMarkdown: body, attachmentInputs: inputs } });
            await load();
          }}
        />
      )}
      {removing && (
        <ConfirmDialog
          title={t("deleteTitle")}
          body={t("deleteText", { title: removing.title || t("untitled") })}
          confirmLabel={t("delete")}
          danger
          onClose={() => setRemoving(null)}
          onConfirm={async () => {
            await noteCardDelete({ ...where, noteId: removing.id });
            await load();
          }}
        />
      )}
    </div>
  );
}

interface NewImage {
  name: string;
  dataUrl: string;
}

function NoteEditor({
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
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const picker = useRef<HTMLInputElement>(null);

  const addFiles = async (files: File[]) => {
    for (const file of files) {
      if (file.size > MAX_IMAGE_BYTES) {
        setError(t("tooBig", { name: file.name || "image" }));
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
  const save = async () => {
    setBusy(true);
    setError(null);
    try {
      await onSave(title.trim(), body, [...kept.map((a) => a.relativePath), ...added.map((a) => a.dataUrl)]);
      onClose();
    } catch (e) {
      setError(errorText(e));
      setBusy(false);
    }
  };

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
