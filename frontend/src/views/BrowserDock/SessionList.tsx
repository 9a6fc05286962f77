// The dock's browser sessions: shown, renamed in place, closed.
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { closeSession, renameSession, type BrowserSession } from "../../stores/companion/browserDock";

export function SessionList({
  workspaceId,
  sessions,
  current,
  onShow,
}: {
  workspaceId: string;
  sessions: BrowserSession[];
  current: string | null;
  onShow: (id: string) => void;
}) {
  const { t } = useTranslation("browserDock");
  const [renaming, setRenaming] = useState<string | null>(null);
  const [titleDraft, setTitleDraft] = useState("");
  const rename = async (id: string) => {
    const title = titleDraft.trim();
    if (!title) return;
    if (await renameSession(workspaceId, id, title)) setRenaming(null);
  };
  return (
    <section aria-label={t("sessions")}>
      <h3>{t("sessions")}</h3>
      {sessions.length === 0 ? (
        <p className="muted">{t("noSessions")}</p>
      ) : (
        <ul>
          {sessions.map((s) => {
            const name = s.title || s.url;
            if (renaming === s.id)
              return (
                <li key={s.id}>
                  <form
                    onSubmit={(e) => {
                      e.preventDefault();
                      void rename(s.id);
                    }}
                  >
                    <input aria-label={t("newTitle", { name })} value={titleDraft} onChange={(e) => setTitleDraft(e.target.value)} />
                    <button type="submit" className="small" disabled={!titleDraft.trim()}>
                      {t("saveTitle")}
                    </button>
                    <button type="button" className="small" onClick={() => setRenaming(null)}>
                      {t("cancel")}
                    </button>
                  </form>
                </li>
              );
            return (
              <li key={s.id} className={s.id === current ? "selected" : ""}>
                <button type="button" className="link-button" aria-label={t("show", { name })} onClick={() => onShow(s.id)}>
                  {name}
                </button>
                <span className="muted">{t(`status_${s.status}` as "status_ready", { defaultValue: s.status })}</span>
                <button
                  type="button"
                  className="icon-button"
                  aria-label={t("rename", { name })}
                  onClick={() => {
                    setTitleDraft(name);
                    setRenaming(s.id);
                  }}
                >
                  ✎
                </button>
                <button
                  type="button"
                  className="icon-button"
                  aria-label={t("close", { name })}
                  onClick={() => void closeSession(workspaceId, s.id)}
                >
                  ×
                </button>
              </li>
            );
          })}
        </ul>
      )}
    </section>
  );
}
