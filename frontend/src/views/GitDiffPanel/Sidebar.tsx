// The git changes in the right panel: branch, remote actions, the file list
// with a diff under the chosen file, and the commit box.
import { useTranslation } from "react-i18next";
import { registerStrings } from "../../i18n";
import { BranchPicker } from "./BranchPicker";
import { ChangesPane } from "./ChangesPane";
import { RemoteBar } from "./RemoteBar";
import { strings } from "./strings";
import { useGitPoll } from "./usePoll";
import { useWorkspaceGit } from "../../stores/git";
import "./git.css";

registerStrings("git", strings);

export default function GitSidebar({ workspaceId }: { workspaceId?: string | null; tab?: unknown }) {
  if (!workspaceId) return null;
  return <SidebarView workspaceId={workspaceId} />;
}

function SidebarView({ workspaceId }: { workspaceId: string }) {
  const { t } = useTranslation("git");
  const git = useWorkspaceGit(workspaceId);
  useGitPoll(workspaceId);
  return (
    <section className="git-sidebar" aria-label={t("sidebarTitle")}>
      {git.status?.isGitRepository !== false && (
        <div className="git-sidebar-head">
          <BranchPicker workspaceId={workspaceId} />
          <RemoteBar workspaceId={workspaceId} compact />
        </div>
      )}
      <ChangesPane workspaceId={workspaceId} compact />
    </section>
  );
}
