// The workspace's tab strip: Home, Git and Files fixed, the conversations'
// and tools' tabs scrolling beside them. Arrows, Home and End move between
// tabs; Delete closes one that is not fixed.
import { useEffect, useLayoutEffect, useRef } from "react";
import { useTranslation } from "react-i18next";
import { nameText, Title, titleText } from "../../components/Name";
import type { WorkspaceInfo } from "../../native/records";
import { activateTab, allTabs, closeTab, useUi, FIXED_TABS } from "../../stores/ui";
import { displayName } from "../../stores/workspaces/tree";
import { FIXED_TAB_LABELS, KIND_TAB_LABELS } from "./tabViews";

type Tab = ReturnType<typeof allTabs>[number];

const isFixedTab = (id: string) => (FIXED_TABS as readonly string[]).includes(id);

// The ids that join a tab to the panel it controls.
export const tabDomId = (baseId: string, id: string) => `${baseId}-tab-${id}`;
export const panelDomId = (baseId: string) => `${baseId}-panel`;

// The selected tab of the workspace shown, the one stop of its tab list for
// Tab; null while the workspace is not the one shown.
export function selectedTabButton(workspaceId: string): HTMLElement | null {
  return document.querySelector<HTMLElement>(`[role="tablist"][data-workspace-id="${CSS.escape(workspaceId)}"] [role="tab"][aria-selected="true"]`);
}

// A tab partly scrolled out of the strip hides its close mark (see the
// styles): a lone "×" at the strip's edge reads as the neighbouring tab's and
// would close a conversation the person cannot see.
function markClipped(strip: HTMLElement): void {
  const view = strip.getBoundingClientRect();
  // Scroll positions are whole pixels, boxes are not: a tab as wide as the
  // strip may stand out by a fraction of one.
  for (const tab of strip.children) {
    const box = tab.getBoundingClientRect();
    tab.toggleAttribute("data-clipped", box.left < view.left - 1 || box.right > view.right + 1);
  }
}

// Scrolls the strip alone (not the page) so that `tab` is whole in it.
function bringIntoStrip(strip: HTMLElement, tab: Element | null | undefined): void {
  if (!tab || !strip.contains(tab)) return;
  const view = strip.getBoundingClientRect();
  const box = tab.getBoundingClientRect();
  if (box.left < view.left) strip.scrollLeft -= view.left - box.left;
  else if (box.right > view.right) strip.scrollLeft += Math.min(box.right - view.right, box.left - view.left);
}

interface Props {
  workspace: WorkspaceInfo;
  tabs: Tab[];
  active: Tab | undefined;
  baseId: string;
}

export function WorkspaceTabs({ workspace, tabs, active, baseId }: Props) {
  const { t } = useTranslation();
  // Re-read when the workspace's tabs change.
  const tabState = useUi((s) => s.tabs[workspace.id]);
  // The chosen tab is always in view in the strip, however many there are.
  const activeTabId = tabState?.active ?? "home";
  const stripRef = useRef<HTMLSpanElement>(null);
  const selectedId = useRef("");
  selectedId.current = tabDomId(baseId, activeTabId);
  useEffect(() => {
    const strip = stripRef.current;
    if (strip) bringIntoStrip(strip, document.getElementById(selectedId.current)?.parentElement);
  }, [baseId, activeTabId, tabState?.extra.length]);
  // Every render may add, drop or widen a tab.
  useLayoutEffect(() => {
    if (stripRef.current) markClipped(stripRef.current);
  });
  // Scrolled, or made narrower or wider: the chosen tab stays in view.
  useEffect(() => {
    const strip = stripRef.current;
    if (!strip) return;
    const onScroll = () => markClipped(strip);
    strip.addEventListener("scroll", onScroll, { passive: true });
    const observer =
      typeof ResizeObserver === "undefined"
        ? null
        : new ResizeObserver(() => {
            bringIntoStrip(strip, document.getElementById(selectedId.current)?.parentElement);
            markClipped(strip);
          });
    observer?.observe(strip);
    return () => {
      strip.removeEventListener("scroll", onScroll);
      observer?.disconnect();
    };
  }, []);

  // A mouse wheel scrolls the strip sideways: it has no room to scroll down.
  const onStripWheel = (event: React.WheelEvent<HTMLSpanElement>) => {
    const strip = event.currentTarget;
    if (strip.scrollWidth <= strip.clientWidth || Math.abs(event.deltaX) > Math.abs(event.deltaY)) return;
    strip.scrollLeft += event.deltaY;
  };

  const labelOf = (tab: Tab) =>
    FIXED_TAB_LABELS[tab.id]
      ? t(FIXED_TAB_LABELS[tab.id] as "app.tabHome")
      : (tab.title ?? (tab.titleKey ? t(tab.titleKey as "app.tabHome") : undefined) ?? (KIND_TAB_LABELS[tab.kind] ? t(KIND_TAB_LABELS[tab.kind] as "app.tabHome") : tab.kind));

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
    document.getElementById(tabDomId(baseId, tab.id))?.focus();
  };

  const renderTab = (tab: Tab) => {
    const selected = tab.id === active?.id;
    const fixed = isFixedTab(tab.id);
    const label = labelOf(tab);
    return (
      <span key={tab.id} className={`tab${selected ? " selected" : ""}`}>
        <button
          type="button"
          role="tab"
          id={tabDomId(baseId, tab.id)}
          aria-selected={selected}
          // The one panel shows the chosen tab's view alone; a tab said to
          // control it reads as selected while the focus is inside it.
          aria-controls={selected ? panelDomId(baseId) : undefined}
          tabIndex={selected ? 0 : -1}
          title={titleText(label)}
          aria-keyshortcuts={fixed ? undefined : "Delete"}
          onClick={() => activateTab(workspace.id, tab.id)}
        >
          <Title className="tab-label" text={label} />
        </button>
        {/* A tab list holds tabs only: the pointer's close mark stays out of
            the accessibility tree, and Delete on the tab closes it. */}
        {!fixed && (
          <button
            type="button"
            className="icon-button tab-close"
            tabIndex={-1}
            aria-hidden="true"
            aria-label={t("app.closeTab", { name: nameText(label) })}
            title={t("app.closeTab", { name: titleText(label) })}
            onClick={() => closeTab(workspace.id, tab.id)}
          >
            ×
          </button>
        )}
      </span>
    );
  };

  return (
    <div className="tabs" role="tablist" aria-label={nameText(displayName(workspace))} data-workspace-id={workspace.id} onKeyDown={onKeyDown}>
      {/* Home, Git and Files stay in view; only the conversations' and tools' tabs scroll. */}
      <span className="tabs-fixed" role="none">
        {tabs.filter((tab) => isFixedTab(tab.id)).map(renderTab)}
      </span>
      <span ref={stripRef} className="tabs-scroll" role="none" onWheel={onStripWheel}>
        {tabs.filter((tab) => !isFixedTab(tab.id)).map(renderTab)}
      </span>
    </div>
  );
}
