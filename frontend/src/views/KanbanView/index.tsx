// The workspace's kanban board: columns of cards kept in the "app" client
// store. A card starts its conversation (in a worktree of its own when
// chosen), shown beside the board in a pane whose width is kept with the
// layout; the card's state follows that conversation's turns.
import { Suspense, useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { ConfirmDialog } from "../../components/ConfirmDialog";
import { Name, nameText } from "../../components/Name";
import { Dialog, ErrorText } from "../../components/Dialog";
import { preloadable } from "../../components/preloadable";
import { Splitter } from "../../components/Splitter";
import { registerStrings, type TextKey } from "../../i18n";
import { errorText } from "../../stores/errors";
import {
  addCard,
  addColumn,
  cardsIn,
  changeBoard,
  CONVERSATION_WIDTH,
  boardOf,
  followOnBoard,
  loadConversationWidth,
  loadKanban,
  moveCard,
  removeCard,
  removeColumn,
  renameColumn,
  saveConversationWidth,
  updateCard,
  useKanban,
  emptyBoard,
  worktreeBranch,
  type KanbanBoard,
  type KanbanCard,
  type KanbanColumn,
} from "../../stores/companion/kanban";
import { ensureConversation, sendMessage, useConversations, type Engine } from "../../stores/conversations";
import { openTab, type TabRef, type TabViewProps } from "../../stores/ui";
import { addWorktree, useWorkspaces } from "../../stores/workspaces";
import { strings } from "./strings";
import "./kanban.css";

registerStrings("kanban", strings);

// The card's conversation, the same view a conversation tab shows; loaded
// with the board, so a card opened then paints at once.
const { Component: Conversation, preload: preloadConversation } = preloadable(() => import("../ConversationView"));
void preloadConversation().catch(() => undefined);

const ENGINES = ["claude", "codex", "gemini", "opencode"] as const;
const BUILT_IN: Record<string, TextKey<"kanban">> = { todo: "todo", doing: "doing", done: "done" };

function newId(prefix: string): string {
  return `${prefix}-${Date.now().toString(36)}-${Math.random().toString(36).slice(2, 8)}`;
}

// Every board's cards follow their conversations as the page holds them,
// whether or not the board is shown.
let following = false;
function followConversations() {
  if (following) return;
  following = true;
  useConversations.subscribe((s) => {
    for (const [workspaceId, board] of Object.entries(useKanban.getState().boards)) {
      for (const card of board.cards) {
        const c = card.conversation ? s.byKey[card.conversation.tabId] : undefined;
        if (!c) continue;
        const seen = {
          status: c.view.status,
          turnsEnded: c.view.turnsEnded,
          lastTurnFailed: c.view.lastTurnFailed,
          waitingForAnswer: c.view.requests.length > 0,
          sessionId: c.engine === "codex" ? c.threadId : c.view.sessionId,
        };
        const next = followOnBoard(boardOf(workspaceId), card.id, seen, Date.now());
        if (next) changeBoard(workspaceId, () => next);
      }
    }
  });
}

// The tab a card's conversation shows in (the pane or a tab of its own).
function conversationTab(card: KanbanCard): TabRef | null {
  const conv = card.conversation;
  if (!conv) return null;
  return { id: conv.tabId, kind: "conversation", title: card.title, params: conv.sessionId ? { sessionId: conv.sessionId, engine: conv.engine } : { engine: conv.engine } };
}

export default function KanbanView({ workspaceId }: TabViewProps) {
  const { t } = useTranslation("kanban");
  const loaded = useKanban((s) => s.loaded);
  const board = useKanban((s) => s.boards[workspaceId]) ?? emptyBoard();
  const workspaces = useWorkspaces((s) => s.workspaces);
  const [editing, setEditing] = useState<(Partial<KanbanCard> & { engine?: string }) | null>(null);
  const [removing, setRemoving] = useState<KanbanCard | null>(null);
  const [dragging, setDragging] = useState<string | null>(null);
  const [shown, setShown] = useState<string | null>(null);
  const [starting, setStarting] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [width, setWidth] = useState<number>(CONVERSATION_WIDTH.initial);

  useEffect(() => {
    void loadKanban();
    followConversations();
    let live = true;
    void loadConversationWidth().then((w) => live && setWidth(w));
    return () => {
      live = false;
    };
  }, []);

  // A column of the user's has its title; a built-in one is named in the page's language.
  const columnTitle = (c: KanbanColumn) => {
    const builtIn = BUILT_IN[c.id];
    return c.title ?? (builtIn ? t(builtIn) : c.id);
  };
  const change = (f: (b: KanbanBoard) => KanbanBoard) => changeBoard(workspaceId, f);

  // Makes the card's conversation (and its worktree when asked for) and sends
  // the card's text as its first message.
  const start = async (card: KanbanCard, engine: string, worktree: boolean) => {
    setStarting(card.id);
    setError(null);
    try {
      let target = workspaces.find((w) => w.id === workspaceId);
      if (!target) return;
      if (worktree) target = await addWorktree({ parentId: workspaceId, branch: worktreeBranch(card.title, card.id), baseRef: "HEAD", publishToOrigin: false });
      const tabId = `kanban:${card.id}`;
      const runsIn = target.id === workspaceId ? null : target.id;
      change((b) => {
        const moved = card.columnId === b.columns[0]?.id && b.columns[1] ? moveCard(b, card.id, b.columns[1].id, 0, Date.now()) : b;
        return updateCard(moved, card.id, { state: "running", conversation: { tabId, engine, sessionId: null, worktree, workspaceId: runsIn } }, Date.now());
      });
      ensureConversation(tabId, { workspaceId: target.id, workspacePath: target.path, engine: engine as Engine });
      setShown(card.id);
      const prompt = [card.title, card.description].filter((x) => x.trim()).join("\n\n");
      await sendMessage(tabId, { text: prompt });
    } catch (e) {
      setError(errorText(e));
    } finally {
      setStarting(null);
    }
  };

  const shownCard = board.cards.find((c) => c.id === shown && c.conversation);
  const shownTab = shownCard ? conversationTab(shownCard) : null;
  const shownWorkspace = shownCard?.conversation?.workspaceId ?? workspaceId;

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
      <ErrorText error={error} />
      <div className="kb-body">
        {!loaded ? null : (
          <div className="kb-columns">
            {board.columns.map((col) => {
              const cards = cardsIn(board, col.id);
              // A column's and a card's titles are a person's text: marked where
              // a direction override would reorder what follows.
              const name = nameText(columnTitle(col));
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
                      <h3>
                        <Name text={columnTitle(col)} />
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
                      <li
                        key={card.id}
                        className={`kb-card state-${card.state}${card.id === shown ? " selected" : ""}`}
                        draggable
                        aria-label={nameText(card.title)}
                        onDragStart={() => setDragging(card.id)}
                      >
                        <strong>
                          <Name text={card.title} />
                        </strong>
                        {card.description && (
                          <p>
                            <Name text={card.description} />
                          </p>
                        )}
                        <span className="kb-state" role="status" aria-label={t("stateOf", { name: nameText(card.title) })}>
                          {t(`state_${card.state}`)}
                          {card.conversation && ` · ${card.conversation.engine}`}
                          {card.conversation?.worktree && ` · ${t("inWorktree")}`}
                        </span>
                        <div className="kb-actions">
                          {card.conversation ? (
                            <button type="button" className="small" onClick={() => setShown(card.id)}>
                              {t("open")}
                            </button>
                          ) : (
                            <button type="button" className="small" disabled={starting === card.id} onClick={() => void start(card, "claude", false)}>
                              {t("start")}
                            </button>
                          )}
                          <select
                            aria-label={t("moveTo", { name: nameText(card.title) })}
                            value={card.columnId}
                            onChange={(e) => {
                              const to = e.target.value;
                              change((b) => moveCard(b, card.id, to, Number.MAX_SAFE_INTEGER, Date.now()));
                            }}
                          >
                            {board.columns.map((c) => (
                              <option key={c.id} value={c.id}>
                                {nameText(columnTitle(c))}
                              </option>
                            ))}
                          </select>
                          <button type="button" className="small" aria-label={t("edit", { name: nameText(card.title) })} onClick={() => setEditing(card)}>
                            ✎
                          </button>
                          <button type="button" className="small" aria-label={t("delete", { name: nameText(card.title) })} onClick={() => setRemoving(card)}>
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
        {shownCard && shownTab && (
          <>
            <Splitter
              label={t("conversationWidth")}
              orientation="vertical"
              value={width}
              min={CONVERSATION_WIDTH.min}
              max={CONVERSATION_WIDTH.max}
              direction={-1}
              onChange={(w) => setWidth(saveConversationWidth(w))}
            />
            <section className="kb-conversation" aria-label={t("conversationOf", { name: nameText(shownCard.title) })} style={{ width }}>
              <header className="kb-conversation-head">
                <strong>
                  <Name text={shownCard.title} />
                </strong>
                <button type="button" className="small" onClick={() => openTab(shownWorkspace, shownTab)}>
                  {t("openInTab")}
                </button>
                <button type="button" className="icon-button" aria-label={t("closeConversation")} onClick={() => setShown(null)}>
                  ×
                </button>
              </header>
              <div className="kb-conversation-body">
                <Suspense fallback={null}>
                  <Conversation workspaceId={shownWorkspace} tab={shownTab} />
                </Suspense>
              </div>
            </section>
          </>
        )}
      </div>
      {editing && (
        <CardDialog
          card={editing}
          onClose={() => setEditing(null)}
          onSave={(title, description, engine, startNow, worktree) => {
            if (editing.id) {
              change((b) => updateCard(b, editing.id!, { title, description }, Date.now()));
              return;
            }
            const id = newId("card");
            change((b) => addCard(b, { id, title, description }, Date.now()));
            if (startNow) {
              const card = useKanban.getState().boards[workspaceId]?.cards.find((c) => c.id === id);
              if (card) void start(card, engine, worktree);
            }
          }}
        />
      )}
      {removing && (
        <ConfirmDialog
          title={t("deleteTitle")}
          body={t("deleteText", { name: nameText(removing.title) })}
          confirmLabel={t("deleteTitle")}
          danger
          onClose={() => setRemoving(null)}
          onConfirm={async () => {
            if (shown === removing.id) setShown(null);
            change((b) => removeCard(b, removing.id));
          }}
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
          <select value={engine} onChange={(e) => setEngine(e.target.value)}>
            {ENGINES.map((e) => (
              <option key={e} value={e}>
                {e}
              </option>
            ))}
          </select>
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
