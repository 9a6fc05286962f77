// The workspace area's top bar: the page's heading, the sidebar's return, and
// for a workspace the panel lock and the toggles of the three side panels.
import { useTranslation } from "react-i18next";
import { MenuButton } from "../../components/Menu";
import { Name } from "../../components/Name";
import type { WorkspaceInfo } from "../../native/records";
import { errorText } from "../../stores/errors";
import { notify } from "../../stores/notices";
import { openDialog, setLayout, useUi } from "../../stores/ui";
import { displayName } from "../../stores/workspaces/tree";
import { lockPanel, panelLockAvailable, readPanelPassword, unlockPanelForGood } from "./PanelLock";

export function AreaToolbar({ workspace, activeKind }: { workspace: WorkspaceInfo | undefined; activeKind: string | null }) {
  const { t } = useTranslation();
  const layout = useUi((s) => s.layout);
  const lockedKinds = useUi((s) => s.layout.lockedPanels);
  return (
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
}
