// A card made or edited: its title and text; a new one also its agent, and
// whether it starts now (in a worktree of its own when chosen).
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { Dialog } from "../../components/Dialog";
import { EngineSelect } from "../../components/EngineSelect";
import type { KanbanCard } from "../../stores/companion/kanban";

export function CardDialog({
  card,
  onClose,
  onSave,
}: {
  card: Partial<KanbanCard> & { engine?: string };
  onClose: () => void;
  onSave: (title: string, description: string, engine: string, startNow: boolean, worktree: boolean) => void;
}) {
  const { t } = useTranslation("kanban");
  const [title, setTitle] = useState(card.title ?? "");
  const [description, setDescription] = useState(card.description ?? "");
  const [engine, setEngine] = useState(card.engine ?? "claude");
  const [worktree, setWorktree] = useState(false);
  const save = (startNow: boolean) => {
    onSave(title.trim(), description, engine, startNow, worktree);
    onClose();
  };
  return (
    <Dialog
      title={card.id ? t("editCard") : t("newCard")}
      onClose={onClose}
      footer={
        <>
          <button type="button" onClick={onClose}>
            {t("cancel")}
          </button>
          {!card.id && (
            <button type="button" disabled={!title.trim()} onClick={() => save(true)}>
              {t("start")}
            </button>
          )}
          <button type="button" className="primary" disabled={!title.trim()} onClick={() => save(false)}>
            {card.id ? t("save") : t("create")}
          </button>
        </>
      }
    >
      <label className="field">
        {t("cardTitle")}
        <input autoFocus value={title} onChange={(e) => setTitle(e.target.value)} />
      </label>
      <label className="field">
        {t("description")}
        <textarea rows={5} value={description} onChange={(e) => setDescription(e.target.value)} />
      </label>
      {!card.id && (
        <label className="field">
          {t("engine")}
          <EngineSelect label={t("engine")} value={engine} onChange={setEngine} />
        </label>
      )}
      {!card.id && (
        <label className="check">
          <input type="checkbox" checked={worktree} onChange={(e) => setWorktree(e.target.checked)} />
          {t("worktree")}
        </label>
      )}
    </Dialog>
  );
}
