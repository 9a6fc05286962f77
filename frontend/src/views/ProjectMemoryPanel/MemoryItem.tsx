// A memory in the list (its title, badges, captured turn and source), and the
// whole of it as it is stored.
import { useTranslation } from "react-i18next";
import { engineName } from "../../i18n";
import { Dialog } from "../../components/Dialog";
import type { ProjectMemoryItem } from "../../native/commands.generated";
import { projectMemoryGetAvailable } from "../../stores/companion/memory";
import { memoryWord } from "./words";

export function MemoryRow({ item, onEdit, onDelete, onOpen }: { item: ProjectMemoryItem; onEdit: () => void; onDelete: () => void; onOpen: () => void }) {
  const { t } = useTranslation("memory");
  const title = item.title || t("untitled");
  const isTurn = !!(item.userInput || item.assistantResponse);
  return (
    <li className="pmem-card" aria-label={title}>
      <div className="pmem-row">
        <strong>{title}</strong>
        <span className="pmem-badge">{memoryWord("kindName", item.kind)}</span>
        <span className="pmem-badge">{memoryWord("importanceName", item.importance)}</span>
        <span className="spacer" />
        {projectMemoryGetAvailable() && (
          <button type="button" className="small" aria-label={`${t("open")} ${title}`} onClick={onOpen}>
            {t("open")}
          </button>
        )}
        <button type="button" className="small" aria-label={`${t("edit")} ${title}`} onClick={onEdit}>
          {t("edit")}
        </button>
        <button type="button" className="small" aria-label={`${t("delete")} ${title}`} onClick={onDelete}>
          {t("delete")}
        </button>
      </div>
      {item.summary && <p>{item.summary}</p>}
      {isTurn && (
        <details>
          <summary>{t("turn")}</summary>
          {item.userInput && (
            <p>
              <b>{t("you")}:</b> {item.userInput}
            </p>
          )}
          {item.assistantResponse && (
            <p>
              <b>{t("agent")}:</b> {item.assistantResponse}
            </p>
          )}
        </details>
      )}
      <p className="muted">
        {t("source", { source: [memoryWord("sourceName", item.source), (item.engine ? engineName(item.engine) : ""), item.threadId].filter(Boolean).join(" · ") })}
        {item.tags.length > 0 && ` · #${item.tags.join(" #")}`}
      </p>
    </li>
  );
}

// One memory as it is stored, every text of it.
export function MemoryWhole({ item, onClose }: { item: ProjectMemoryItem; onClose: () => void }) {
  const { t } = useTranslation("memory");
  const when = (ms: number | null) => (ms ? new Date(ms).toLocaleString() : "—");
  const block = (label: string, text: string | null) =>
    text ? (
      <section aria-label={label}>
        <h4>{label}</h4>
        <pre className="pmem-text">{text}</pre>
      </section>
    ) : null;
  return (
    <Dialog title={item.title || t("untitled")} onClose={onClose} wide>
      <dl className="pmem-facts" aria-label={t("facts")}>
        <dt>{t("kindLabel")}</dt>
        <dd>{memoryWord("kindName", item.kind)}</dd>
        <dt>{t("importance")}</dt>
        <dd>{memoryWord("importanceName", item.importance)}</dd>
        <dt>{t("sourceLabel")}</dt>
        <dd>{[memoryWord("sourceName", item.source), (item.engine ? engineName(item.engine) : ""), item.threadId, item.turnId].filter(Boolean).join(" · ")}</dd>
        <dt>{t("created")}</dt>
        <dd>{when(item.createdAt)}</dd>
        <dt>{t("updated")}</dt>
        <dd>{when(item.updatedAt)}</dd>
        {item.tags.length > 0 && (
          <>
            <dt>{t("tagsLabel")}</dt>
            <dd>{item.tags.map((tag) => `#${tag}`).join(" ")}</dd>
          </>
        )}
      </dl>
      {block(t("you"), item.userInput)}
      {block(t("agent"), item.assistantResponse)}
      {block(t("thinking"), item.assistantThinkingSummary)}
      {!item.userInput && !item.assistantResponse && block(t("noteText"), item.detail ?? item.cleanText)}
    </Dialog>
  );
}
