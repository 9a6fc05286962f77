// The workspace's kanban board: columns of cards kept in the "app" client
// store. A card starts its conversation (in a worktree of its own when
// chosen), shown beside the board in a pane whose width is kept with the
// layout; the card's state follows that conversation's turns.
import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { ConfirmDialog } from "../../components/ConfirmDialog";
import { titleText } from "../../components/Name";
import { ErrorText } from "../../components/Dialog";
import { registerStrings, type TextKey } from "../../i18n";
import { errorText } from "../../stores/errors";
import {
  addCard,
  addColumn,
  changeBoard,
  CONVERSATION_WIDTH,
  boardOf,
  followOnBoard,
  loadConversationWidth,
  loadKanban,
  moveCard,
  removeCard,
  updateCard,
  useKanban,
  emptyBoard,
  worktreeBranch,
  type KanbanBoard,
  type KanbanCard,
  type KanbanColumn,
} from "../../stores/companion/kanban";
import { ensureConversation, sendMessage, useConversations, type Engine } from "../../stores/conversations";
import type { TabViewProps } from "../../stores/ui";
import { addWorktree, useWorkspaces } from "../../stores/workspaces";
import { BoardColumn } from "./BoardColumn";
import { CardConversation, conversationTab } from "./CardConversation";
import { CardDialog } from "./CardDialog";
import { strings } from "./strings";
import "./kanban.css";

registerStrings("kanban", strings);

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
  // the card's text as its first message. Busy per card, not as one action:
  // another card may start while this one does.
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
      <div className={shownCard && shownTab ? "kb-body with-pane" : "kb-body"} style={{ "--kb-columns": board.columns.length } as React.CSSProperties}>
        {!loaded ? null : (
          <div className="kb-columns">
            {board.columns.map((col) => (
              <BoardColumn
                key={col.id}
                board={board}
                column={col}
                titleOf={columnTitle}
                change={change}
                dragging={dragging}
                onDragging={setDragging}
                shown={shown}
                starting={starting}
                onStart={(card) => void start(card, "claude", false)}
                onShow={setShown}
                onEdit={setEditing}
                onRemove={setRemoving}
              />
            ))}
          </div>
        )}
        {shownCard && shownTab && (
          <CardConversation card={shownCard} tab={shownTab} workspaceId={shownWorkspace} width={width} onWidth={setWidth} onClose={() => setShown(null)} />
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
          body={t("deleteText", { name: titleText(removing.title) })}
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
