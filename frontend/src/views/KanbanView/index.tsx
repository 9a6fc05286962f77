// The workspace's kanban board: columns of cards kept in the "app" client
// store; a card starts or reopens its conversation as a conversation tab and
// its state follows that conversation's turns.
import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { ConfirmDialog } from "../../components/ConfirmDialog";
import { Dialog } from "../../components/Dialog";
import { registerStrings } from "../../i18n";
import { subscribe } from "../../native";
import {
  addCard,
  addColumn,
  cardsIn,
  changeBoard,
  loadKanban,
  moveCard,
  removeCard,
  removeColumn,
  renameColumn,
  stateAfterTurn,
  updateCard,
  useKanban,
  emptyBoard,
  type KanbanBoard,
  type KanbanCard,
  type KanbanColumn,
} from "../../stores/companionKanban";
import { openTab } from "../../stores/ui";
import type { TabViewProps } from "../App/tabViews";
import { strings } from "./strings";
import "./kanban.css";

registerStrings("kanban", strings);

const ENGINES = ["claude", "codex", "gemini", "opencode"] as const;
const BUILT_IN: Record<string, string> = { todo: "todo", doing: "doing", done: "done" };

function newId(prefix: string): string {
  return `${prefix}-${Date.now().toString(36)}-${Math.random().toString(36).slice(2, 8)}`;
}

// The card waiting to learn its conversation's thread id, per workspace: the
// next thread that starts there is its.
const awaitingThread = new Map<string, string>();

function followTurns(workspaceId: string, message: unknown) {
  if (!message || typeof message !== "object") return;
  const m = message as { method?: unknown; params?: { threadId?: unknown } };
  const threadId = typeof m.params?.threadId === "string" ? m.params.threadId : null;
  if (typeof m.method !== "string" || !threadId) return;
  const turn = m.method === "turn/started" ? "started" : m.method === "turn/completed" ? "completed" : m.method === "turn/error" ? "failed" : null;
  const board = useKanban.getState().boards[workspaceId];
  if (!board) return;
  const waiting = awaitingThread.get(workspaceId);
  if (waiting && (m.method === "thread/started" || turn === "started") && !board.cards.some((c) => c.conversation?.sessionId === threadId)) {
    awaitingThread.delete(workspaceId);
    changeBoard(workspaceId, (b) =>
      updateCard(b, waiting, { conversation: { ...b.cards.find((c) => c.id === waiting)!.conversation!, sessionId: threadId } }, Date.now()),
    );
  }
  if (!turn) return;
  const card = useKanban.getState().boards[workspaceId]?.cards.find((c) => c.conversation?.sessionId === threadId);
  if (card) changeBoard(workspaceId, (b) => updateCard(b, card.id, { state: stateAfterTurn(card.state, turn) }, Date.now()));
}

export default function KanbanView({ workspaceId }: TabViewProps) {
  const { t } = useTranslation("kanban");
  const loaded = useKanban((s) => s.loaded);
  const board = useKanban((s) => s.boards[workspaceId]) ?? emptyBoard();
  const [editing, setEditing] = useState<Partial<KanbanCard> & { engine?: string } | null>(null);
  const [removing, setRemoving] = useState<KanbanCard | null>(null);
  const [dragging, setDragging] = useState<string | null>(null);

  useEffect(() => {
    void loadKanban();
    return subscribe("app-server-event", (event) => followTurns(event.workspace_id, event.message));
  }, []);

  const columnTitle = (c: KanbanColumn) => c.title ?? t(BUILT_IN[c.id] ?? c.id);
  const change = (f: (b: KanbanBoard) => KanbanBoard) => changeBoard(workspaceId, f);

  const openConversation = (card: KanbanCard, engine: string) => {
    const conv = card.conversation;
    if (conv?.sessionId) {
      openTab(workspaceId, { id: conv.tabId, kind: "conversation", title: card.title, params: { sessionId: conv.sessionId, engine: conv.engine } });
      return;
    }
    const tabId = conv?.tabId ?? `kanban:${card.id}`;
    const prompt = [card.title, card.description].filter((x) => x.trim()).join("\n\n");
    if (!conv) {
      awaitingThread.set(workspaceId, card.id);
      change((b) => {
        const moved = card.columnId === b.columns[0]?.id && b.columns[1] ? moveCard(b, card.id, b.columns[1].id, 0, Date.now()) : b;
        return updateCard(moved, card.id, { conversation: { tabId, engine, sessionId: null, worktree: false } }, Date.now());
      });
    }
    openTab(workspaceId, { id: tabId, kind: "conversation", title: card.title, params: { fresh: true, engine: conv?.engine ?? engine, prompt, kanbanCardId: card.id } });
  };

  return (
    <div className="kanban">
      <header className="kb-header">
        <h2>{t("title")}</h2>
        <button type="button" className="primary" onClick={() => setEditing({ engine: "claude" })}>
          {t("newCard")}
        </button>
        <button type="button" onClick={() => change((b) => addColumn(b, newId("col"), t("newColumn")))}>
          {t("newColumn")}
        </button>
      </header>
      {!loaded ? null : (
        <div className="kb-columns">
          {board.columns.map((col) => {
            const cards = cardsIn(board, col.id);
            const name = columnTitle(col);
            return (
              <section
                key={col.id}
                className="kb-column"
                aria-label={name}
                onDragOver={(e) => e.preventDefault()}
                onDrop={(e) => {
                  e.preventDefault();
                  if (dragging) change((b) => moveCard(b, dragging, col.id, cards.length, Date.now()));
                  setDragging(null);
                }}
              >
                <header className="kb-column-header">
                  {col.title === null ? (
                    <h3>{name}</h3>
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
                    <li key={card.id} className={`kb-card state-${card.state}`} draggable aria-label={card.title} onDragStart={() => setDragging(card.id)}>
                      <strong>{card.title}</strong>
                      {card.description && <p>{card.description}</p>}
                      <span className="kb-state" role="status">
                        {t(`state_${card.state}`)}
                        {card.conversation && ` · ${card.conversation.engine}`}
                      </span>
                      <div className="kb-actions">
                        <button type="button" className="small" onClick={() => openConversation(card, "claude")}>
                          {card.conversation ? t("open") : t("start")}
                        </button>
                        <select
                          aria-label={t("moveTo", { name: card.title })}
                          value={card.columnId}
                          onChange={(e) => {
                            const to = e.target.value;
                            change((b) => {
                              const moved = moveCard(b, card.id, to, Number.MAX_SAFE_INTEGER, Date.now());
                              return to === "done" ? updateCard(moved, card.id, { state: "done" }, Date.now()) : moved;
                            });
                          }}
                        >
                          {board.columns.map((c) => (
                            <option key={c.id} value={c.id}>
                              {columnTitle(c)}
                            </option>
                          ))}
                        </select>
                        <button type="button" className="small" aria-label={t("edit", { name: card.title })} onClick={() => setEditing(card)}>
                          ✎
                        </button>
                        <button type="button" className="small" aria-label={t("delete", { name: card.title })} onClick={() => setRemoving(card)}>
                          ×
                        </button>
                      </div>
                    </li>
                  ))}
                </ul>
              </section>
            );
          })}
        </div>
      )}
      {editing && (
        <CardDialog
          card={editing}
          onClose={() => setEditing(null)}
          onSave={(title, description, engine, startNow) => {
            if (editing.id) {
              change((b) => updateCard(b, editing.id!, { title, description }, Date.now()));
              return;
            }
            const id = newId("card");
            change((b) => addCard(b, { id, title, description }, Date.now()));
            if (startNow) {
              const card = useKanban.getState().boards[workspaceId]?.cards.find((c) => c.id === id);
              if (card) openConversation(card, engine);
            }
          }}
        />
      )}
      {removing && (
        <ConfirmDialog
          title={t("deleteTitle")}
          body={t("deleteText", { name: removing.title })}
          confirmLabel={t("deleteTitle")}
          danger
          onClose={() => setRemoving(null)}
          onConfirm={async () => change((b) => removeCard(b, removing.id))}
        />
      )}
    </div>
  );
}

function CardDialog({
  card,
  onClose,
  onSave,
}: {
  card: Partial<KanbanCard> & { engine?: string };
  onClose: () => void;
  onSave: (title: string, description: string, engine: string, startNow: boolean) => void;
}) {
  const { t } = useTranslation("kanban");
  const [title, setTitle] = useState(card.title ?? "");
  const [description, setDescription] = useState(card.description ?? "");
  const [engine, setEngine] = useState(card.engine ?? "claude");
  const save = (startNow: boolean) => {
    onSave(title.trim(), description, engine, startNow);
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
          <select value={engine} onChange={(e) => setEngine(e.target.value)}>
            {ENGINES.map((e) => (
              <option key={e} value={e}>
                {e}
              </option>
            ))}
          </select>
        </label>
      )}
    </Dialog>
  );
}
