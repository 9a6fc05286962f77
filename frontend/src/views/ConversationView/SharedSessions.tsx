// The workspace's shared sessions below the Sessions list: each opens in its
// tab, and is deleted after asking.
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { engineName } from "../../i18n";
import { ConfirmDialog } from "../../components/ConfirmDialog";
import { ErrorText } from "../../components/Dialog";
import { Title, titleText } from "../../components/Name";
import { deleteSharedSessionAndTab, openSharedTab, useSharedSessions, type SharedSessionEntry } from "../../stores/sessionCatalog";
import { useShownTime } from "./SessionRows";

export function SharedSessions({ workspaceId }: { workspaceId: string }) {
  const { t } = useTranslation("conversation");
  const when = useShownTime();
  const shared = useSharedSessions((s) => s.byWorkspace[workspaceId]);
  const [deleting, setDeleting] = useState<SharedSessionEntry | null>(null);
  // The section goes with its last entry; the dialog deleting it stays until it closes.
  const entries = shared?.entries ?? [];
  const error = shared?.error ?? null;
  return (
    <>
      {(entries.length > 0 || error) && (
        <section className="shared-sessions" aria-label={t("sharedSessions")}>
          <h3>{t("sharedSessions")}</h3>
          <ErrorText error={error} />
          <ul className="plain-list">
            {entries.map((entry) => {
              const shown = entry.title.trim() || t("untitled");
              const title = titleText(shown);
              return (
                <li key={entry.threadId} className="shared-row">
                  <button type="button" className="session-open" onClick={() => openSharedTab(workspaceId, entry.threadId, shown, entry.engine)}>
                    <Title className="session-title" text={shown} />
                    <span className={`engine-badge engine-${entry.engine}`}>{engineName(entry.engine)}</span>
                    <span className="muted">{when(entry.updatedAt)}</span>
                  </button>
                  <button type="button" className="small danger" aria-label={t("deleteShared", { title })} onClick={() => setDeleting(entry)}>
                    {t("delete")}
                  </button>
                </li>
              );
            })}
          </ul>
        </section>
      )}
      {deleting && (
        <ConfirmDialog
          title={t("deleteTitle")}
          body={t("deleteSharedBody", { title: titleText(deleting.title || t("untitled")) })}
          confirmLabel={t("delete")}
          danger
          onConfirm={() => deleteSharedSessionAndTab(workspaceId, deleting.threadId)}
          onClose={() => setDeleting(null)}
        />
      )}
    </>
  );
}
