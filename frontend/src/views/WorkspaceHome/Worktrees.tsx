// A project's worktrees (and the way to make one, or a clone, of a
// repository), each opened or removed from here.
import { useMemo } from "react";
import { useTranslation } from "react-i18next";
import { NotServedButton } from "../../components/NotServed";
import type { WorkspaceInfo } from "../../native/records";
import { openDialog, selectWorkspace } from "../../stores/ui";
import { useWorkspaces } from "../../stores/workspaces";
import { addCloneAvailable } from "../../stores/workspaces/home";
import { displayName } from "../../stores/workspaces/tree";
import { Name, nameText } from "../../components/Name";

export function Worktrees({ ws, repository }: { ws: WorkspaceInfo; repository: boolean }) {
  const { t } = useTranslation("home");
  const all = useWorkspaces((s) => s.workspaces);
  const children = useMemo(() => all.filter((w) => w.parentId === ws.id), [all, ws.id]);
  return (
    <section className="home-card" aria-labelledby="home-worktrees">
      <h3 id="home-worktrees">{t("worktrees")}</h3>
      {children.length === 0 ? (
        <p className="muted">{t("noWorktrees")}</p>
      ) : (
        <ul className="plain-list">
          {children.map((child) => (
            <WorktreeRow key={child.id} worktree={child} />
          ))}
        </ul>
      )}
      {repository && (
        <div className="row-actions">
          <button type="button" onClick={() => openDialog({ kind: "worktree", parentId: ws.id })}>
            {t("newWorktree")}
          </button>
          {addCloneAvailable() ? (
            <button type="button" onClick={() => openDialog({ kind: "clone", sourceId: ws.id })}>
              {t("newClone")}
            </button>
          ) : (
            <NotServedButton>{t("newClone")}</NotServedButton>
          )}
        </div>
      )}
    </section>
  );
}

function WorktreeRow({ worktree }: { worktree: WorkspaceInfo }) {
  const { t } = useTranslation("home");
  return (
    <li className="worktree-row">
      <button type="button" className="link-button" onClick={() => selectWorkspace(worktree.id)}>
        <Name text={displayName(worktree)} />
      </button>
      <span className="muted">
        <Name text={worktree.worktree?.branch ?? ""} />
      </span>
      <button
        type="button"
        className="small"
        aria-label={t("removeNamed", { name: nameText(displayName(worktree)) })}
        onClick={() => openDialog({ kind: "remove", workspaceId: worktree.id })}
      >
        {t("remove")}
      </button>
    </li>
  );
}
