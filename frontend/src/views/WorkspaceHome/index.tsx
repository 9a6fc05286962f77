// A workspace's front page: its state, git branch and changes, its worktrees,
// the recent sessions of all four agents, and a new conversation.
import { NotServedButton } from "../../components/NotServed";
import { useEffect } from "react";
import { useTranslation } from "react-i18next";
import { ErrorText } from "../../components/Dialog";
import { registerStrings } from "../../i18n";
import { errorText } from "../../stores/errors";
import { getGitStatusAvailable } from "../../stores/git/commands";
import { refreshGit, useWorkspaceGit } from "../../stores/git";
import { watchGit } from "../../stores/git/watch";
import { useGoneFolders } from "../../stores/workspaces/folders";
import type { OpenAppTarget, WorkspaceInfo } from "../../native/records";
// The catalog's recent part only: its index brings the conversations' code.
import { useSessionsChange } from "../../stores/sessionCatalog/recent";
import { notify } from "../../stores/notices";
import { openNewConversation, openTab, type TabViewProps } from "../../stores/ui";
import { COMPANION_TOOLS, openCompanionTool, toolAvailable } from "../../stores/companion/tools";
import { displayName } from "../../stores/workspaces/tree";
import { connectWorkspace, useWorkspaces } from "../../stores/workspaces";
import { openWorkspaceIn, openWorkspaceInAvailable, targetLabel, useAppIcon, useOpenChoices } from "../../stores/workspaces/openIn";
import { MenuButton } from "../../components/Menu";
import { strings } from "./strings";
import { WorkspaceTools } from "./WorkspaceTools";
import { LaunchScripts } from "./LaunchScripts";
import { RecentSessions } from "./RecentSessions";
import { Worktrees } from "./Worktrees";
import "./workspace-home.css";
import { Name, NamesIn, nameSlot, nameText } from "../../components/Name";

registerStrings("home", strings);

export default function WorkspaceHome({ workspaceId }: TabViewProps) {
  const { t } = useTranslation("home");
  const ws = useWorkspaces((s) => s.workspaces.find((w) => w.id === workspaceId));
  const parent = useWorkspaces((s) => s.workspaces.find((w) => w.id === ws?.parentId));
  const busy = useWorkspaces((s) => s.busy[workspaceId]);
  const open = useOpenChoices();
  const git = useWorkspaceGit(workspaceId);
  const folderGone = useGoneFolders((s) => s.gone[workspaceId] === true);
  const status = git.status;
  // A plain folder has no branch to make a worktree or a clone of.
  const repository = status?.isGitRepository === true;
  const sessionsChange = useSessionsChange(workspaceId);

  // The git store's own state, kept fresh while Home shows it: the same as
  // the Git tab shows, with no visit to it needed.
  useEffect(() => (getGitStatusAvailable() ? watchGit(workspaceId) : undefined), [workspaceId]);
  // A worktree whose branch was renamed (or moved) reads its summary again.
  const branch = ws?.worktree?.branch;
  const path = ws?.path;
  // And when a conversation here ended a turn: what it changed.
  useEffect(() => {
    if (getGitStatusAvailable()) void refreshGit(workspaceId);
  }, [workspaceId, branch, path, sessionsChange]);

  if (!ws) return null;
  const newConversation = () => openNewConversation(ws.id);

  return (
    <div className="workspace-home">
      <header className="home-header">
        <div>
          <h2>
            <Name text={displayName(ws)} />
          </h2>
          <p className="muted home-path" title={nameText(ws.path)}>
            {t("path")}: <Name text={ws.path} />
          </p>
          {ws.kind === "worktree" && parent && (
            <p className="muted">
              <NamesIn text={t("kindWorktree", { name: nameSlot(0), branch: nameSlot(1) })} names={[displayName(parent), ws.worktree?.branch ?? ""]} />
            </p>
          )}
        </div>
        <div className="home-actions">
          <button type="button" className="primary" onClick={newConversation}>
            {t("newConversation")}
          </button>
          {folderGone ? (
            <span className="pill off">{t("folderMissing")}</span>
          ) : (
            <span className={`pill ${ws.connected ? "on" : "off"}`}>{ws.connected ? t("connected") : t("disconnected")}</span>
          )}
          {!ws.connected && (
            <button type="button" disabled={!!busy} onClick={() => connectWorkspace(ws.id).catch((e) => notify("error", errorText(e)))}>
              {t("connect")}
            </button>
          )}
          <OpenIn workspace={ws} offered={open.offered} chosen={open.chosen} />
        </div>
      </header>

      <ToolsRow workspaceId={ws.id} />
      <WorkspaceTools ws={ws} />
      <LaunchScripts ws={ws} />

      <section className="home-card" aria-labelledby="home-git">
        <h3 id="home-git">{t("git")}</h3>
        <ErrorText error={git.error} />
        {status && !status.isGitRepository && <p className="muted">{t("notRepository")}</p>}
        {status && status.isGitRepository && (
          <p>
            {status.branchName ? <NamesIn text={t("branch", { branch: nameSlot(0) })} names={[status.branchName]} /> : t("noBranch")} ·{" "}
            {status.files.length > 0 ? (
              <button type="button" className="link-button" onClick={() => openTab(ws.id, { id: "git", kind: "git" })}>
                {t("changes", { count: status.files.length })} ({t("lines", { add: status.totalAdditions, del: status.totalDeletions })})
              </button>
            ) : (
              t("clean")
            )}
          </p>
        )}
      </section>

      {ws.kind !== "worktree" && <Worktrees ws={ws} repository={repository} />}
      <RecentSessions ws={ws} />
    </div>
  );
}

// The companion tools, each opened as a tab; those this window cannot run are named, not offered.
function ToolsRow({ workspaceId }: { workspaceId: string }) {
  const { t } = useTranslation("companion");
  const offered = COMPANION_TOOLS.filter(toolAvailable);
  const missing = COMPANION_TOOLS.filter((tool) => !toolAvailable(tool));
  return (
    <nav className="home-card home-tools" aria-label={t("tools")}>
      <div className="row-actions">
        {offered.map((tool) => (
          <button key={tool.kind} type="button" onClick={() => openCompanionTool(workspaceId, tool.kind, t(tool.label))}>
            {t(tool.label)}
          </button>
        ))}
      </div>
      {missing.length > 0 && <p className="muted">{t("desktopOnly", { names: missing.map((tool) => t(tool.label)).join(", ") })}</p>}
    </nav>
  );
}

// The chosen target as the main "Open in", the other targets this machine
// has in a menu beside it.
function OpenIn({ workspace, offered, chosen }: { workspace: WorkspaceInfo; offered: OpenAppTarget[]; chosen: OpenAppTarget | null }) {
  const { t } = useTranslation("home");
  const { t: tApp } = useTranslation();
  const icon = useAppIcon(chosen);
  if (!openWorkspaceInAvailable()) return <NotServedButton className="open-in">{tApp("app.openIn")}</NotServedButton>;
  if (!chosen) return null;
  const openIn = (target: OpenAppTarget) => openWorkspaceIn(workspace, target).catch((e) => notify("error", errorText(e)));
  const others = offered.filter((target) => target !== chosen);
  return (
    <span className="open-in-group">
      <button type="button" className="open-in" onClick={() => void openIn(chosen)}>
        {icon && <img src={icon} alt="" width={16} height={16} />}
        {t("openIn", { name: targetLabel(chosen) })}
      </button>
      {others.length > 0 && (
        <MenuButton
          label={t("openInOther")}
          className="open-in-more"
          items={others.map((target) => ({ label: t("openIn", { name: targetLabel(target) }), onSelect: () => void openIn(target) }))}
        >
          ▾
        </MenuButton>
      )}
    </span>
  );
}
