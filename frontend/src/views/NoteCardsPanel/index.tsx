// The workspace's note cards: Markdown with images (pasted, dropped or
// picked), searched and paged, edited, archived and restored, deleted.
import { useCallback, useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { Title, titleText } from "../../components/Name";
import { Pager } from "../../components/Pager";
import { ConfirmDialog } from "../../components/ConfirmDialog";
import { ErrorText } from "../../components/Dialog";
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
import type { WorkspaceNoteCardSummary } from "../../native/commands.generated";
import { useWorkspaces } from "../../stores/workspaces";
import type { TabViewProps } from "../../stores/ui";
import { NoteEditor, type Editing } from "./NoteEditor";
import { strings } from "./strings";
import "./note-cards.css";

registerStrings("notes", strings);

const PAGE_SIZE = 24;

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
        {(items ?? []).map((card) => (
          <NoteCard
            key={card.id}
            card={card}
            onEdit={() => void openEditor(card)}
            onArchive={(archive) => void act(() => (archive ? noteCardArchive : noteCardRestore)({ ...where, noteId: card.id }))}
            onDelete={() => setRemoving(card)}
          />
        ))}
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
          body={t("deleteText", { title: titleText(removing.title || t("untitled")) })}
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

// One card: its title (direction marks shown), excerpt and image count, and
// what can be done with it.
function NoteCard({
  card,
  onEdit,
  onArchive,
  onDelete,
}: {
  card: WorkspaceNoteCardSummary;
  onEdit: () => void;
  onArchive: (archive: boolean) => void;
  onDelete: () => void;
}) {
  const { t } = useTranslation("notes");
  const shown = card.title || t("untitled");
  // Accessible names and tooltips carry the title with its marks too.
  const title = titleText(shown);
  return (
    <li className="nc-card" aria-label={title}>
      <strong>
        <Title text={shown} />
      </strong>
      <p className="nc-excerpt">{card.plainTextExcerpt}</p>
      {card.imageCount > 0 && <p className="muted">{t("imageCount", { count: card.imageCount })}</p>}
      <div className="nc-actions">
        <button type="button" className="small" aria-label={`${t("edit")} ${title}`} onClick={onEdit}>
          {t("edit")}
        </button>
        {card.archived ? (
          <button type="button" className="small" aria-label={`${t("restore")} ${title}`} onClick={() => onArchive(false)}>
            {t("restore")}
          </button>
        ) : (
          <button type="button" className="small" aria-label={`${t("archive")} ${title}`} onClick={() => onArchive(true)}>
            {t("archive")}
          </button>
        )}
        <button type="button" className="small" aria-label={`${t("delete")} ${title}`} onClick={onDelete}>
          {t("delete")}
        </button>
      </div>
    </li>
  );
}
