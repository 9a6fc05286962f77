// The chats kept in this page: a new one, each to open, each to delete.
import { useTranslation } from "react-i18next";
import type { ChatThread } from "./model";

interface Props {
  threads: ChatThread[];
  activeId: string | null;
  onNew: () => void;
  onOpen: (id: string) => void;
  onDelete: (id: string) => void;
}

export function ChatList({ threads, activeId, onNew, onOpen, onDelete }: Props) {
  const { t } = useTranslation("chat");
  return (
    <>
      <button type="button" className="primary" onClick={onNew}>
        {t("newChat")}
      </button>
      <ul>
        {threads.map((th) => (
          <li key={th.id} className={th.id === activeId ? "selected" : ""}>
            <button type="button" className="link-button" aria-current={th.id === activeId} onClick={() => onOpen(th.id)}>
              {th.title || t("untitled")}
            </button>
            <button type="button" className="icon-button" aria-label={t("deleteChat", { name: th.title || t("untitled") })} onClick={() => onDelete(th.id)}>
              ×
            </button>
          </li>
        ))}
      </ul>
    </>
  );
}
