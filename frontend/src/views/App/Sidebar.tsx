import { useMemo } from "react";
import { useTranslation } from "react-i18next";
import { engineName } from "../../i18n";
import { MenuButton, type MenuItem } from "../../components/Menu";
import { errorText } from "../../stores/errors";
import { gitOf } from "../../stores/git";
import { addCloneAvailable } from "../../stores/workspaces/home";
import { NativeErrorBody } from "../../components/Dialog";
import type { WorkspaceGroup, WorkspaceInfo } from "../../native/records";
import { notify } from "../../stores/notices";
import { saveGroups, useSettings, selectWorkspaceGroups } from "../../stores/settings";
import { openDialog, openOverlay, selectWorkspace, setLayout, toggleGroupCollapsed, useUi } from "../../stores/ui";
import { buildWorkspaceTree, displayName, type GroupNode } from "../../stores/workspaces/tree";
import { connectWorkspace, moveWorkspace, setWorkspaceGroup, useWorkspaces } from "../../stores/workspaces";
import { useGoneFolders } from "../../stores/workspaces/folders";
import { openWorkspaceIn, openWorkspaceInAvailable, targetLabel, useOpenTargets } from "../../stores/workspaces/openIn";
import { WorkspaceThreads } from "./WorkspaceThreads";
import { Name, nameText } from "../../components/Name";

// The agents by the names their makers give them, the same in every language.

interface SidebarProps {
  width?: number;
  onNavigate?: () => void;
}

function report(error: unknown) {
  notify("error", errorText(error));
}

// A workspace's row button, while the sidebar shows it.
export function workspaceRowButton(workspaceId: string): HTMLElement | null {
  return document.querySelector<HTMLElement>(`.workspace-button[data-workspace-id="${CSS.escape(workspaceId)}"]`);
}

export function Sidebar({ width, onNavigate }: SidebarProps) {
  const { t } = useTranslation();
  const workspaces = useWorkspaces((s) => s.workspaces);
  const loadError = useWorkspaces((s) => s.error);
  const groups = useSettings(selectWorkspaceGroups);
  const tree = useMemo(() => buildWorkspaceTree(workspaces, groups), [workspaces, groups]);

  return (
    <nav className="sidebar" aria-label={t("app.workspaces")} style={width ? { width } : undefined}>
      <div className="sidebar-header">
        <span className="sidebar-title" aria-hidden="true">
          {t("app.workspaces")}
        </span>
        <button type="button" className="primary small" onClick={() => openDialog({ kind: "add-workspace" })}>
          {t("app.addWorkspace")}
        </button>
        <button
          type="button"
          className="icon-button"
          aria-label={t("app.collapseSidebar")}
          onClick={() => setLayout({ sidebarCollapsed: true })}
        >
          ⟨
        </button>
      </div>
      {loadError && (
        <p className="error-text" role="alert">
          <NativeErrorBody error={loadError} />
        </p>
      )}
      <div className="sidebar-scroll">
        {workspaces.length === 0 && !loadError && <p className="muted sidebar-empty">{t("app.noWorkspaces")}</p>}
        {tree.map((node) => (
          <GroupSection key={node.group?.id ?? "_"} node={node} groups={groups} onNavigate={onNavigate} />
        ))}
      </div>
      <div className="sidebar-footer">
        <button type="button" onClick={() => openOverlay("settings")}>
          {t("app.settings")}
        </button>
        <button type="button" className="link-button" onClick={() => openDialog({ kind: "new-group" })}>
          {t("app.newGroup")}
        </button>
        <button type="button" className="link-button" onClick={() => openOverlay("about")}>
          {t("app.about")}
        </button>
      </div>
    </nav>
  );
}

function GroupSection({ node, groups, onNavigate }: { node: GroupNode; groups: WorkspaceGroup[]; onNavigate?: () => void }) {
  const { t } = useTranslation();
  const key = node.group?.id ?? "_ungrouped";
  const collapsed = useUi((s) => s.layout.collapsedGroups.includes(key));
  // A group's name is the person's own text: marked where a direction
  // override would reorder it.
  const group = node.group?.name ?? t("app.ungrouped");
  const name = nameText(group);
  const showHeader = node.group !== null || groups.length > 0;
  const listId = `group-${key}`;
  const groupItems: MenuItem[] = node.group
    ? [
        { label: t("app.renameGroup"), onSelect: () => node.group && openDialog({ kind: "rename-group", groupId: node.group.id }) },
        {
          label: t("app.deleteGroup"),
          danger: true,
          onSelect: async () => {
            if (!node.group) return;
            const id = node.group.id;
            try {
              for (const member of node.workspaces) await setWorkspaceGroup(member.workspace.id, null);
              await saveGroups((held) => held.filter((g) => g.id !== id));
            } catch (error) {
              report(error);
            }
          },
        },
      ]
    : [];
  return (
    <section className="group" aria-label={showHeader ? name : undefined}>
      {showHeader && (
        <div className="group-header">
          <button
            type="button"
            className="group-toggle"
            aria-expanded={!collapsed}
            aria-controls={listId}
            onClick={() => toggleGroupCollapsed(key)}
          >
            <span aria-hidden="true">{collapsed ? "▸" : "▾"}</span> <Name text={group} />
          </button>
          {groupItems.length > 0 && <MenuButton label={t("app.groupActions", { name })} items={groupItems} />}
        </div>
      )}
      {!collapsed && (
        <ul id={listId} className="workspace-list">
          {node.workspaces.map((n) => (
            <li key={n.workspace.id}>
              <WorkspaceRow workspace={n.workspace} groups={groups} onNavigate={onNavigate} />
              <WorkspaceThreads workspace={n.workspace} onNavigate={onNavigate} />
              {n.children.length > 0 && !n.workspace.settings?.sidebarCollapsed && (
                <ul className="workspace-children" aria-label={t("app.worktreeOf", { name: nameText(displayName(n.workspace)) })}>
                  {n.children.map((child) => (
                    <li key={child.id}>
                      <WorkspaceRow workspace={child} groups={groups} onNavigate={onNavigate} nested />
                    </li>
                  ))}
                </ul>
              )}
            </li>
          ))}
        </ul>
      )}
    </section>
  );
}

function WorkspaceRow({
  workspace,
  groups,
  nested,
  onNavigate,
}: {
  workspace: WorkspaceInfo;
  groups: WorkspaceGroup[];
  nested?: boolean;
  onNavigate?: () => void;
}) {
  const { t } = useTranslation();
  const active = useUi((s) => s.activeWorkspaceId === workspace.id);
  const folderGone = useGoneFolders((s) => s.gone[workspace.id] === true);
  const busy = useWorkspaces((s) => s.busy[workspace.id]);
  const targets = useOpenTargets();
  const name = displayName(workspace);
  // The agent the workspace's conversations start with, when asked for.
  const provider = useSettings((s) => {
    if (s.settings?.showSidebarProviderLabels !== true) return null;
    const engine = workspace.settings?.engineType || s.settings?.defaultEngine || null;
    return engine ? engineName(engine) : null;
  });
  const isWorktree = workspace.kind === "worktree";
  // Made when the menu opens: fifty rows would otherwise translate a dozen
  // labels each to draw the sidebar.
  const menuItems = () => {
    const items: (MenuItem | "separator")[] = [];
    if (!workspace.connected) items.push({ label: t("app.connect"), onSelect: () => connectWorkspace(workspace.id).catch(report) });
    items.push({ label: t("app.rename"), onSelect: () => openDialog({ kind: "rename", workspaceId: workspace.id }) });
    // A folder known to hold no repository has nothing to make a worktree or a clone of.
    if (!isWorktree && gitOf(workspace.id).status?.isGitRepository !== false) {
      items.push({ label: t("app.newWorktree"), onSelect: () => openDialog({ kind: "worktree", parentId: workspace.id }) });
      items.push(
        addCloneAvailable()
          ? { label: t("app.newClone"), onSelect: () => openDialog({ kind: "clone", sourceId: workspace.id }) }
          : { label: t("app.newClone"), onSelect: () => undefined, disabled: true, description: t("app.notServedHere") },
      );
    }
    items.push({ label: t("app.workspaceSettings"), onSelect: () => openDialog({ kind: "workspace-settings", workspaceId: workspace.id }) });
    if (!nested) {
      items.push("separator");
      items.push({ label: t("app.moveUp"), onSelect: () => moveWorkspace(workspace.id, -1).catch(report) });
      items.push({ label: t("app.moveDown"), onSelect: () => moveWorkspace(workspace.id, 1).catch(report) });
      for (const g of [{ id: null as string | null, name: t("app.noGroup") }, ...groups]) {
        if ((workspace.settings?.groupId ?? null) === g.id) continue;
        items.push({ label: `${t("app.moveToGroup")}: ${nameText(g.name)}`, onSelect: () => setWorkspaceGroup(workspace.id, g.id).catch(report) });
      }
    }
    if (targets.length > 0) {
      items.push("separator");
      for (const target of targets)
        items.push({ label: `${t("app.openIn")} ${targetLabel(target)}`, onSelect: () => openWorkspaceIn(workspace, target).catch(report) });
    } else if (!openWorkspaceInAvailable()) {
      items.push("separator");
      items.push({ label: t("app.openIn"), onSelect: () => undefined, disabled: true, description: t("app.notServedHere") });
    }
    items.push("separator");
    items.push({ label: t("app.remove"), danger: true, onSelect: () => openDialog({ kind: "remove", workspaceId: workspace.id }) });
    return items;
  };

  return (
    <div className={`workspace-row${active ? " active" : ""}${nested ? " nested" : ""}`}>
      {/* The dot is the state for the eye; the row's button is named by the
          workspace and describes the state, so a list of rows reads as names. */}
      <span className={`status-dot ${workspace.connected && !folderGone ? "on" : "off"}`} aria-hidden="true" />
      <button
        type="button"
        className="workspace-button"
        data-workspace-id={workspace.id}
        aria-current={active ? "page" : undefined}
        title={nameText(workspace.path)}
        // Named whole: the marks' boxes would put gaps into a name read from the text.
        aria-label={nameText(name)}
        aria-description={folderGone ? t("app.folderMissing") : workspace.connected ? t("app.connected") : t("app.disconnected")}
        onClick={() => {
          selectWorkspace(workspace.id);
          onNavigate?.();
        }}
      >
        <Name text={name} />
      </button>
      {provider && (
        <span className="provider-label" title={t("app.providerOf", { name: nameText(name), provider })}>
          {provider}
        </span>
      )}
      {busy && <span className="spinner" role="status" aria-label={t("app.busy")} />}
      <MenuButton label={t("app.workspaceActions", { name: nameText(name) })} items={menuItems} />
    </div>
  );
}
