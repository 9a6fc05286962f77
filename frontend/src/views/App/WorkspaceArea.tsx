import { Suspense, useId } from "react";
import { useTranslation } from "react-i18next";
import type { WorkspaceInfo } from "../../native/records";
import { activateTab, allTabs, closeTab, openDialog, setLayout, useUi, FIXED_TABS } from "../../stores/ui";
import { displayName } from "../../stores/workspaceTree";
import { FIXED_TAB_LABELS, TAB_VIEWS } from "./tabViews";
import { ViewBoundary } from "./ViewBoundary";
import { LockedPanel } from "./PanelLock";

export function WorkspaceArea({ workspace }: { workspace: WorkspaceInfo | undefined }) {
  const { t } = useTranslation();
  const layout = useUi((s) => s.layout);
  const noWorkspaces = useUi((s) => s.activeWorkspaceId === null);
  const baseId = useId();
  // Re-read when the workspace's tabs change.
  useUi((s) => (workspace ? s.tabs[workspace.id] : undefined));

  const toolbar = (
    <div className="area-toolbar">
      {layout.sidebarCollapsed && (
        <button type="button" className="icon-button" aria-label={t("app.expandSidebar")} onClick={() => setLayout({ sidebarCollapsed: false })}>
          ☰
        </button>
      )}
      {workspace && <h1 className="area-title">{displayName(workspace)}</h1>}
      <span className="spacer" />
      {workspace && (
        <>
          <button
            type="button"
            className="icon-button"
            aria-label={t("app.toggleBottomPanel")}
            aria-pressed={layout.bottomPanelOpen}
            onClick={() => setLayout({ bottomPanelOpen: !layout.bottomPanelOpen })}
          >
            ▁
          </button>
          <button
            type="button"
            className="icon-button"
            aria-label={t("app.toggleRightPanel")}
            aria-pressed={layout.rightPanelOpen}
            onClick={() => setLayout({ rightPanelOpen: !layout.rightPanelOpen })}
          >
            ▮
          </button>
        </>
      )}
    </div>
  );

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
  const tabDomId = (id: string) => `${baseId}-tab-${id}`;
  const panelDomId = `${baseId}-panel`;
  const labelOf = (tab: { id: string; kind: string; title?: string }) =>
    FIXED_TAB_LABELS[tab.id] ? t(FIXED_TAB_LABELS[tab.id] as "app.tabHome") : (tab.title ?? tab.kind);

  const onKeyDown = (event: React.KeyboardEvent) => {
    const at = tabs.findIndex((tab) => tab.id === active?.id);
    let next = -1;
    if (event.key === "ArrowRight") next = (at + 1) % tabs.length;
    else if (event.key === "ArrowLeft") next = (at - 1 + tabs.length) % tabs.length;
    else if (event.key === "Home") next = 0;
    else if (event.key === "End") next = tabs.length - 1;
    if (next < 0) return;
    event.preventDefault();
    const tab = tabs[next];
    if (!tab) return;
    activateTab(workspace.id, tab.id);
    document.getElementById(tabDomId(tab.id))?.focus();
  };

  const View = active ? TAB_VIEWS[active.kind] : undefined;
  return (
    <div className="area">
      {toolbar}
      <div className="tabs" role="tablist" aria-label={displayName(workspace)} onKeyDown={onKeyDown}>
        {tabs.map((tab) => {
          const selected = tab.id === active?.id;
          const fixed = (FIXED_TABS as readonly string[]).includes(tab.id);
          const label = labelOf(tab);
          return (
            <span key={tab.id} className={`tab${selected ? " selected" : ""}`}>
              <button
                type="button"
                role="tab"
                id={tabDomId(tab.id)}
                aria-selected={selected}
                aria-controls={panelDomId}
                tabIndex={selected ? 0 : -1}
                onClick={() => activateTab(workspace.id, tab.id)}
              >
                {label}
              </button>
              {!fixed && (
                <button type="button" className="icon-button tab-close" aria-label={t("app.closeTab", { name: label })} onClick={() => closeTab(workspace.id, tab.id)}>
                  ×
                </button>
              )}
            </span>
          );
        })}
      </div>
      <div className="tab-panel" role="tabpanel" id={panelDomId} aria-labelledby={active ? tabDomId(active.id) : undefined}>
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
