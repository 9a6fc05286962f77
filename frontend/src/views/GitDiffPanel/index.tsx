// The Git tab of a workspace: the branch, the remote actions, and three views
// of the repository: its changes, its history and its GitHub side.
import { lazy, Suspense, useId, useState } from "react";
import { useTranslation } from "react-i18next";
import { registerStrings } from "../../i18n";
import { refreshGit, useWorkspaceGit } from "../../stores/git";
import type { TabViewProps } from "../../stores/ui";
import { BranchPicker } from "./BranchPicker";
import { ChangesPane } from "./ChangesPane";
import { RemoteAddress } from "./RemoteAddress";
import { RemoteBar } from "./RemoteBar";
import { strings } from "./strings";
import { useGitPoll } from "./usePoll";
import "./git.css";

registerStrings("git", strings);

const GitHistoryPanel = lazy(() => import("../GitHistoryPanel"));
const GitHubPanel = lazy(() => import("../GitHubPanelData"));

type Section = "changes" | "history" | "github";
const SECTIONS: Section[] = ["changes", "history", "github"];

export default function GitDiffPanel({ workspaceId }: Partial<TabViewProps> & { workspaceId?: string | null }) {
  if (!workspaceId) return null;
  return <GitView workspaceId={workspaceId} />;
}

function GitView({ workspaceId }: { workspaceId: string }) {
  const { t } = useTranslation("git");
  const [section, setSection] = useState<Section>("changes");
  const git = useWorkspaceGit(workspaceId);
  const id = useId();
  useGitPoll(workspaceId);
  const onKey = (event: React.KeyboardEvent) => {
    const at = SECTIONS.indexOf(section);
    const next = event.key === "ArrowRight" ? SECTIONS[(at + 1) % 3] : event.key === "ArrowLeft" ? SECTIONS[(at + 2) % 3] : null;
    if (next) {
      event.preventDefault();
      setSection(next);
      document.getElementById(`${id}-${next}`)?.focus();
    }
  };
  const repo = git.status?.isGitRepository !== false;
  return (
    <div className="git-view">
      <header className="git-header">
        {repo && <BranchPicker workspaceId={workspaceId} />}
        {repo && <RemoteBar workspaceId={workspaceId} />}
        {repo && <RemoteAddress workspaceId={workspaceId} />}
        <button type="button" className="small icon-button git-refresh" aria-label={t("refresh")} title={t("refresh")} onClick={() => void refreshGit(workspaceId)}>
          ⟳
        </button>
      </header>
      <div role="tablist" aria-label={t("sections")} className="git-sections" onKeyDown={onKey}>
        {SECTIONS.map((s) => (
          <button
            key={s}
            id={`${id}-${s}`}
            type="button"
            role="tab"
            aria-selected={section === s}
            aria-controls={section === s ? `${id}-panel` : undefined}
            tabIndex={section === s ? 0 : -1}
            onClick={() => setSection(s)}
          >
            {t(`${s}Tab`)}
            {s === "changes" && git.status && git.status.files.length > 0 && <span className="git-count"> {git.status.files.length}</span>}
          </button>
        ))}
      </div>
      <div role="tabpanel" id={`${id}-panel`} aria-labelledby={`${id}-${section}`} className="git-section">
        <Suspense fallback={<p className="muted git-empty">{t("loading")}</p>}>
          {section === "changes" && <ChangesPane workspaceId={workspaceId} />}
          {section === "history" && <GitHistoryPanel workspaceId={workspaceId} />}
          {section === "github" && <GitHubPanel workspaceId={workspaceId} />}
        </Suspense>
      </div>
    </div>
  );
}
