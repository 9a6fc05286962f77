// The workspace area: its top bar, then the chosen workspace's tabs and the
// active tab's view (or, before one is chosen, the way to add one).
import { Suspense, useId } from "react";
import { useTranslation } from "react-i18next";
import type { WorkspaceInfo } from "../../native/records";
import { allTabs, openDialog, useUi } from "../../stores/ui";
import { AreaToolbar } from "./AreaToolbar";
import { FolderGoneNotice } from "./FolderGoneNotice";
import { LockedPanel } from "./PanelLock";
import { TAB_VIEWS } from "./tabViews";
import { ViewBoundary } from "./ViewBoundary";
import { panelDomId, tabDomId, WorkspaceTabs } from "./WorkspaceTabs";

export function WorkspaceArea({ workspace }: { workspace: WorkspaceInfo | undefined }) {
  const { t } = useTranslation();
  const noWorkspaces = useUi((s) => s.activeWorkspaceId === null);
  const baseId = useId();
  // Re-read when the workspace's tabs change.
  const tabState = useUi((s) => (workspace ? s.tabs[workspace.id] : undefined));
  const activeKind = workspace ? (allTabs(workspace.id).find((tab) => tab.id === (tabState?.active ?? "home"))?.kind ?? "home") : null;
  const toolbar = <AreaToolbar workspace={workspace} activeKind={activeKind} />;

  if (!workspace) {
    return (
      <div className="area">
        {toolbar}
        <div className="area-empty">
          <p>{noWorkspaces ? t("app.noWorkspaces") : t("app.chooseWorkspace")}</p>
          <button type="button" className="primary" onClick={() => openDialog({ kind: "add-workspace" })}>
            {t("app.addWorkspace")}
          </button>
        </div>
      </div>
    );
  }

  const tabs = allTabs(workspace.id);
  const activeId = useUi.getState().tabs[workspace.id]?.active ?? "home";
  const active = tabs.find((tab) => tab.id === activeId) ?? tabs[0];
  const View = active ? TAB_VIEWS[active.kind] : undefined;
  return (
    <div className="area">
      {toolbar}
      <FolderGoneNotice workspace={workspace} />
      <WorkspaceTabs workspace={workspace} tabs={tabs} active={active} baseId={baseId} />
      <div className="tab-panel" role="tabpanel" id={panelDomId(baseId)} aria-labelledby={active ? tabDomId(baseId, active.id) : undefined}>
        {active && View && (
          <LockedPanel panel={active.kind}>
            <ViewBoundary key={`${workspace.id}:${active.id}`}>
              <Suspense fallback={<div className="loading" role="status">{t("app.loading")}</div>}>
                <View workspaceId={workspace.id} tab={active} />
              </Suspense>
            </ViewBoundary>
          </LockedPanel>
        )}
      </div>
    </div>
  );
}
