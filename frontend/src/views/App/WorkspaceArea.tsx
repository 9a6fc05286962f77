import { Suspense, useEffect, useId } from "react";
import { useTranslation } from "react-i18next";
import type { WorkspaceInfo } from "../../native/records";
import { activateTab, allTabs, closeTab, openDialog, setLayout, useUi, FIXED_TABS } from "../../stores/ui";
import { displayName } from "../../stores/workspaces/tree";
import { FIXED_TAB_LABELS, KIND_TAB_LABELS, TAB_VIEWS } from "./tabViews";
import { ViewBoundary } from "./ViewBoundary";
import { FolderGoneNotice } from "./FolderGoneNotice";
import { LockedPanel, lockPanel, panelLockAvailable, readPanelPassword, unlockPanelForGood } from "./PanelLock";
import { MenuButton } from "../../components/Menu";
import { errorText } from "../../native";
import { notify } from "../../stores/notices";
import { Name, nameText } from "../../components/Name";

const isFixedTab = (id: string) => (FIXED_TABS as readonly string[]).includes(id);

export function WorkspaceArea({ workspace }: { workspace: WorkspaceInfo | undefined }) {
  const { t } = useTranslation();
  const layout = useUi((s) => s.layout);
  const noWorkspaces = useUi((s) => s.activeWorkspaceId === null);
  const baseId = useId();
  // Re-read when the workspace's tabs change.
  const tabState = useUi((s) => (workspace ? s.tabs[workspace.id] : undefined));
  const lockedKinds = useUi((s) => s.layout.lockedPanels);
  const activeKind = workspace ? (allTabs(workspace.id).find((tab) => tab.id === (tabState?.active ?? "home"))?.kind ?? "home") : null;
  // The chosen tab is always in view in the strip, however many there are.
  const activeTabId = tabState?.active ?? "home";
  useEffect(() => {
    document.getElementById(`${baseId}-tab-${activeTabId}`)?.scrollIntoView?.({ block: "nearest", inline: "nearest" });
  }, [baseId, activeTabId, tabState?.extra.length]);
  // A mouse wheel scrolls the strip sideways: it has no room to scroll down.
  const onStripWheel = (event: React.WheelEvent<HTMLDivElement>) => {
    const strip = event.currentTarget;
    if (strip.scrollWidth <= strip.clientWidth || Math.abs(event.deltaX) > Math.abs(event.deltaY)) return;
    strip.scrollLeft += event.deltaY;
  };

  const toolbar = (
    <div className="area-toolbar">
      {layout.sidebarCollapsed && (
        <button type="button" className="icon-button" aria-label={t("app.expandSidebar")} onClick={() => setLayout({ sidebarCollapsed: false })}>
          ☰
        </button>
      )}
      {/* The page's one heading of the first level, also before a workspace is chosen. */}
      <h1 className="area-title">{workspace ? <Name text={displayName(workspace)} /> : t("app.product")}</h1>
      <span className="spacer" />
      {workspace && (
        <>
          {panelLockAvailable() && activeKind && (
            <MenuButton
              label={t("lock.menu")}
              items={[
                lockedKinds.includes(activeKind)
                  ? { label: t("lock.unlockPanel"), onSelect: () => unlockPanelForGood(activeKind) }
                  : {
                      label: t("lock.lockPanel"),
                      onSelect: () =>
                        void readPanelPassword()
                          .then((stored) => (stored ? lockPanel(activeKind, null) : openDialog({ kind: "lock-panel", panel: activeKind })))
                          .catch((e) => notify("error", errorText(e))),
                    },
              ]}
            >
              <svg width="14" height="14" viewBox="0 0 16 16" aria-hidden="true" focusable="false">
                <rect x="3" y="7" width="10" height="8" rx="1.5" fill="currentColor" />
                <path d="M5 7V5a3 3 0 0 1 6 0v2" fill="none" stroke="currentColor" strokeWidth="1.6" />
              </svg>
            </MenuButton>
          )}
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
            aria-label={t("app.toggleFilesPanel")}
            aria-pressed={layout.filesPanelOpen}
            onClick={() => setLayout({ filesPanelOpen: !layout.filesPanelOpen })}
          >
            ▤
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
    FIXED_TAB_LABELS[tab.id]
      ? t(FIXED_TAB_LABELS[tab.id] as "app.tabHome")
      : (tab.title ?? (KIND_TAB_LABELS[tab.kind] ? t(KIND_TAB_LABELS[tab.kind] as "app.tabHome") : tab.kind));

  const onKeyDown = (event: React.KeyboardEvent) => {
    const at = tabs.findIndex((tab) => tab.id === active?.id);
    let next = -1;
    if (event.key === "ArrowRight") next = (at + 1) % tabs.length;
    else if (event.key === "ArrowLeft") next = (at - 1 + tabs.length) % tabs.length;
    else if (event.key === "Home") next = 0;
    else if (event.key === "End") next = tabs.length - 1;
    else if (event.key === "Delete" && active && !isFixedTab(active.id)) {
      event.preventDefault();
      closeTab(workspace.id, active.id);
      return;
    }
    if (next < 0) return;
    event.preventDefault();
    const tab = tabs[next];
    if (!tab) return;
    activateTab(workspace.id, tab.id);
    document.getElementById(tabDomId(tab.id))?.focus();
  };

  const renderTab = (tab: (typeof tabs)[number]) => {
    const selected = tab.id === active?.id;
    const fixed = isFixedTab(tab.id);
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
          title={nameText(label)}
          aria-keyshortcuts={fixed ? undefined : "Delete"}
          onClick={() => activateTab(workspace.id, tab.id)}
        >
          <Name className="tab-label" text={label} />
        </button>
        {/* A tab list holds tabs only: the pointer's close mark stays out of
            the accessibility tree, and Delete on the tab closes it. */}
        {!fixed && (
          <button type="button" className="icon-button tab-close" tabIndex={-1} aria-hidden="true" title={t("app.closeTab", { name: nameText(label) })} onClick={() => closeTab(workspace.id, tab.id)}>
            ×
          </button>
        )}
      </span>
    );
  };

  const View = active ? TAB_VIEWS[active.kind] : undefined;
  return (
    <div className="area">
      {toolbar}
      <FolderGoneNotice workspace={workspace} />
      <div className="tabs" role="tablist" aria-label={nameText(displayName(workspace))} onKeyDown={onKeyDown}>
        {/* Home, Git and Files stay in view; only the conversations' and tools' tabs scroll. */}
        <span className="tabs-fixed" role="none">
          {tabs.filter((tab) => isFixedTab(tab.id)).map(renderTab)}
        </span>
        <span className="tabs-scroll" role="none" onWheel={onStripWheel}>
          {tabs.filter((tab) => !isFixedTab(tab.id)).map(renderTab)}
        </span>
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
