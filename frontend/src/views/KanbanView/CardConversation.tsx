// A card's conversation beside the board, the same view a conversation tab
// shows, in a pane whose width the splitter sets.
import { Suspense } from "react";
import { useTranslation } from "react-i18next";
import { Title, titleText } from "../../components/Name";
import { preloadable } from "../../components/preloadable";
import { Splitter } from "../../components/Splitter";
import { CONVERSATION_WIDTH, saveConversationWidth, type KanbanCard } from "../../stores/companion/kanban";
import { openTab, type TabRef } from "../../stores/ui";

// Loaded with the board, so a card opened then paints at once.
const { Component: Conversation, preload: preloadConversation } = preloadable(() => import("../ConversationView"));
void preloadConversation().catch(() => undefined);

// The tab a card's conversation shows in (the pane or a tab of its own).
export function conversationTab(card: KanbanCard): TabRef | null {
  const conv = card.conversation;
  if (!conv) return null;
  return { id: conv.tabId, kind: "conversation", title: card.title, params: conv.sessionId ? { sessionId: conv.sessionId, engine: conv.engine } : { engine: conv.engine } };
}

interface Props {
  card: KanbanCard;
  tab: TabRef;
  workspaceId: string;
  width: number;
  onWidth: (width: number) => void;
  onClose: () => void;
}

export function CardConversation({ card, tab, workspaceId, width, onWidth, onClose }: Props) {
  const { t } = useTranslation("kanban");
  return (
    <>
      <Splitter
        label={t("conversationWidth")}
        orientation="vertical"
        value={width}
        min={CONVERSATION_WIDTH.min}
        max={CONVERSATION_WIDTH.max}
        direction={-1}
        onChange={(w) => onWidth(saveConversationWidth(w))}
      />
      <section className="kb-conversation" aria-label={t("conversationOf", { name: titleText(card.title) })} style={{ width }}>
        <header className="kb-conversation-head">
          <strong>
            <Title text={card.title} />
          </strong>
          <button type="button" className="small" onClick={() => openTab(workspaceId, tab)}>
            {t("openInTab")}
          </button>
          <button type="button" className="icon-button" aria-label={t("closeConversation")} onClick={onClose}>
            ×
          </button>
        </header>
        <div className="kb-conversation-body">
          <Suspense fallback={null}>
            <Conversation workspaceId={workspaceId} tab={tab} />
          </Suspense>
        </div>
      </section>
    </>
  );
}
