// A column of the board and its cards: cards dropped on it move to its end,
// each card can start or open its conversation, move, be edited or deleted.
import { useTranslation } from "react-i18next";
import { Title, titleText } from "../../components/Name";
import { engineName } from "../../i18n";
import { cardsIn, moveCard, removeColumn, renameColumn, type KanbanBoard, type KanbanCard, type KanbanColumn } from "../../stores/companion/kanban";

interface Props {
  board: KanbanBoard;
  column: KanbanColumn;
  // A column's name in the page's language.
  titleOf: (column: KanbanColumn) => string;
  change: (f: (b: KanbanBoard) => KanbanBoard) => void;
  dragging: string | null;
  onDragging: (cardId: string | null) => void;
  shown: string | null;
  starting: string | null;
  onStart: (card: KanbanCard) => void;
  onShow: (cardId: string) => void;
  onEdit: (card: KanbanCard) => void;
  onRemove: (card: KanbanCard) => void;
}

export function BoardColumn({ board, column: col, titleOf, change, dragging, onDragging, ...cardActions }: Props) {
  const { t } = useTranslation("kanban");
  const cards = cardsIn(board, col.id);
  // A column's and a card's titles are a person's text: marked where
  // a direction override would reorder what follows.
  const name = titleText(titleOf(col));
  return (
    <section
      className="kb-column"
      aria-label={name}
      onDragOver={(e) => e.preventDefault()}
      onDrop={(e) => {
        e.preventDefault();
        if (dragging) change((b) => moveCard(b, dragging, col.id, cards.length, Date.now()));
        onDragging(null);
      }}
    >
      <header className="kb-column-header">
        {col.title === null ? (
          <h3>
            <Title text={titleOf(col)} />
          </h3>
        ) : (
          <input aria-label={t("renameColumn", { name })} value={col.title} onChange={(e) => change((b) => renameColumn(b, col.id, e.target.value))} />
        )}
        <span className="muted">{t("cardCount", { count: cards.length })}</span>
        {board.columns.length > 1 && col.title !== null && (
          <button type="button" className="icon-button" aria-label={t("removeColumn", { name })} onClick={() => change((b) => removeColumn(b, col.id))}>
            ×
          </button>
        )}
      </header>
      <ul className="kb-cards" aria-label={name}>
        {cards.length === 0 && <li className="muted">{t("empty")}</li>}
        {cards.map((card) => (
          <BoardCard key={card.id} card={card} board={board} titleOf={titleOf} change={change} onDragging={onDragging} {...cardActions} />
        ))}
      </ul>
    </section>
  );
}

type CardProps = Pick<Props, "board" | "titleOf" | "change" | "onDragging" | "shown" | "starting" | "onStart" | "onShow" | "onEdit" | "onRemove"> & { card: KanbanCard };

function BoardCard({ card, board, titleOf, change, onDragging, shown, starting, onStart, onShow, onEdit, onRemove }: CardProps) {
  const { t } = useTranslation("kanban");
  const name = titleText(card.title);
  return (
    <li className={`kb-card state-${card.state}${card.id === shown ? " selected" : ""}`} draggable aria-label={name} onDragStart={() => onDragging(card.id)}>
      <strong>
        <Title text={card.title} />
      </strong>
      {card.description && (
        <p>
          <Title text={card.description} />
        </p>
      )}
      <span className="kb-state" role="status" aria-label={t("stateOf", { name })}>
        {t(`state_${card.state}`)}
        {card.conversation && ` · ${engineName(card.conversation.engine)}`}
        {card.conversation?.worktree && ` · ${t("inWorktree")}`}
      </span>
      <div className="kb-actions">
        {card.conversation ? (
          <button type="button" className="small" onClick={() => onShow(card.id)}>
            {t("open")}
          </button>
        ) : (
          <button type="button" className="small" disabled={starting === card.id} onClick={() => onStart(card)}>
            {t("start")}
          </button>
        )}
        <select
          aria-label={t("moveTo", { name })}
          value={card.columnId}
          onChange={(e) => {
            const to = e.target.value;
            change((b) => moveCard(b, card.id, to, Number.MAX_SAFE_INTEGER, Date.now()));
          }}
        >
          {board.columns.map((c) => (
            <option key={c.id} value={c.id}>
              {titleText(titleOf(c))}
            </option>
          ))}
        </select>
        <button type="button" className="small" aria-label={t("edit", { name })} onClick={() => onEdit(card)}>
          ✎
        </button>
        <button type="button" className="small" aria-label={t("delete", { name })} onClick={() => onRemove(card)}>
          ×
        </button>
      </div>
    </li>
  );
}
