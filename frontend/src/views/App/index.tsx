// The workbench: workspaces on the left, the chosen workspace's tabs in the
// middle, a right panel and a bottom panel, the dialogs and overlays on top.
import { lazy, Suspense, useEffect, useLayoutEffect, useState, useSyncExternalStore } from "react";
import { useTranslation } from "react-i18next";
import { I18nextProvider } from "react-i18next";
import { i18n } from "../../i18n";
import { errorText } from "../../stores/errors";
import { setWindowTitle, transport } from "../../stores/shell";
import { markReady, petWindowAvailable, showPetWindow, startPage } from "../../stores/boot";
import { reportClientError } from "../../stores/diagnostics";
import { followSettingsChanges, useSettings, watchSettingsFile } from "../../stores/settings";
import { followWorkspaceChanges, refreshWorkspaces, useWorkspaces, watchWorkspaceListFile, workspaceById } from "../../stores/workspaces";
import { installAddress, restorePlace } from "../../stores/address";
import { followTabNames } from "../../stores/tabNames";
import { followBrowserAttach } from "../../stores/companion/browser";
import { followWidth, NARROW_QUERY, openOverlay, restoreLayout, setLayout, useUi } from "../../stores/ui";
import { Notices } from "../../components/Notices";
import { Splitter } from "../../components/Splitter";
import { Sidebar } from "./Sidebar";
import { WorkspaceArea } from "./WorkspaceArea";
import { TerminalLinkAsk } from "../../components/TerminalLinkAsk";
import { installMenuActions, installShortcuts } from "./menuActions";
import { installSessionShortcuts } from "./sessionShortcuts";
import { installDragDrop } from "./dragDrop";
import { DropIndicator } from "./DropIndicator";
import { installOpenPaths } from "./openPaths";
import { UpdateCheckDialog } from "./UpdateCheckDialog";
import { Dialog, NativeErrorBody } from "../../components/Dialog";
import { LockedPanel } from "./PanelLock";
import { displayName } from "../../stores/workspaces/tree";
import { ViewBoundary } from "./ViewBoundary";
import { preloadFirstTab } from "./tabViews";
import { preloadable } from "../../components/preloadable";
import "./app.css";
import { nameText } from "../../components/Name";

const SettingsView = lazy(() => import("../SettingsView"));
const SearchPalette = lazy(() => import("../SearchPalette"));
const AboutView = lazy(() => import("../AboutView"));
const ReleaseNotesModal = lazy(() => import("../ReleaseNotesModal"));
const ClientDocumentation = lazy(() => import("../ClientDocumentationWindow"));
const RightPanel = lazy(() => import("../GitDiffPanel/Sidebar"));
const BottomPanel = lazy(() => import("../TerminalView"));
const FilesPanel = lazy(() => import("../FilesView/Panel"));
// The dialogs open on a person's action: their code comes after the first
// paint (loaded ahead once the workbench is drawn), not before it.
const dialogs = preloadable(() => import("./DialogHost").then((m) => ({ default: m.DialogHost })));

// One query list, read live. The page may be laid out before its window has
// its size; React reads the value again once it has subscribed, so a resize
// between the first render and the subscription is not lost.
const narrowQuery = typeof matchMedia !== "undefined" ? matchMedia(NARROW_QUERY) : null;

function subscribeNarrow(onChange: () => void): () => void {
  narrowQuery?.addEventListener("change", onChange);
  return () => narrowQuery?.removeEventListener("change", onChange);
}

function useNarrow(): boolean {
  return useSyncExternalStore(subscribeNarrow, () => narrowQuery?.matches ?? false);
}

function Workbench() {
  const { t } = useTranslation();
  const layout = useUi((s) => s.layout);
  const overlay = useUi((s) => s.overlay);
  const activeId = useUi((s) => s.activeWorkspaceId);
  const dialogOpen = useUi((s) => s.dialog !== null);
  const workspaces = useWorkspaces((s) => s.workspaces);
  const narrow = useNarrow();
  const active = workspaces.find((w) => w.id === activeId);
  // Only a change of width: the layout a page opens with is the kept one.
  const [laidOutNarrow, setLaidOutNarrow] = useState(narrow);
  useEffect(() => {
    if (narrow === laidOutNarrow) return;
    setLaidOutNarrow(narrow);
    followWidth(narrow);
  }, [narrow, laidOutNarrow]);

  const title = active ? `${nameText(displayName(active))} — ${t("app.product")}` : t("app.product");
  useEffect(() => {
    document.title = title;
    // A GTK window keeps its own title; the page's is not taken over.
    setWindowTitle(title);
  }, [title]);

  const sidebarShown = !layout.sidebarCollapsed;
  const classes = ["workbench", narrow ? "narrow" : "", sidebarShown ? "with-sidebar" : ""].join(" ");
  return (
    <div className={classes}>
      {/* The resize handles belong to the panel they resize; the wrapper only
          groups them into its landmark and takes no box of its own. */}
      {sidebarShown && (
        <section className="layout-contents" aria-label={t("app.sidebar")}>
          <Sidebar width={narrow ? undefined : layout.sidebarWidth} onNavigate={narrow ? () => setLayout({ sidebarCollapsed: true }) : undefined} />
          {!narrow && (
            <Splitter
              label={t("app.resizeSidebar")}
              orientation="vertical"
              value={layout.sidebarWidth}
              min={180}
              max={560}
              direction={1}
              onChange={(sidebarWidth) => setLayout({ sidebarWidth })}
            />
          )}
        </section>
      )}
      <main className="center">
        <div className="center-main">
          <WorkspaceArea workspace={active} />
        </div>
        {layout.bottomPanelOpen && active && (
          <>
            <Splitter
              label={t("app.resizeBottomPanel")}
              orientation="horizontal"
              value={layout.bottomPanelHeight}
              min={120}
              max={900}
              direction={-1}
              onChange={(bottomPanelHeight) => setLayout({ bottomPanelHeight })}
            />
            <section className="bottom-panel" aria-label={t("app.bottomPanel")} style={{ height: layout.bottomPanelHeight }}>
              <ViewBoundary>
                <Suspense fallback={<div className="loading">{t("app.loading")}</div>}>
                  <BottomPanel workspaceId={active.id} />
                </Suspense>
              </ViewBoundary>
            </section>
          </>
        )}
      </main>
      {layout.filesPanelOpen && active && (
        <aside className="files-panel" aria-label={t("app.filesPanel")}>
          <ViewBoundary>
            <Suspense fallback={<div className="loading">{t("app.loading")}</div>}>
              <FilesPanel workspaceId={active.id} onOpen={narrow ? () => setLayout({ filesPanelOpen: false }) : undefined} />
            </Suspense>
          </ViewBoundary>
        </aside>
      )}
      {layout.rightPanelOpen && active && (
        <aside className="layout-contents" aria-label={t("app.rightPanel")}>
          {!narrow && (
            <Splitter
              label={t("app.resizeRightPanel")}
              orientation="vertical"
              value={layout.rightPanelWidth}
              min={240}
              max={900}
              direction={-1}
              onChange={(rightPanelWidth) => setLayout({ rightPanelWidth })}
            />
          )}
          <div className="right-panel" style={narrow ? undefined : { width: layout.rightPanelWidth }}>
            <LockedPanel panel="right">
              <ViewBoundary>
                <Suspense fallback={<div className="loading">{t("app.loading")}</div>}>
                  <RightPanel workspaceId={active.id} />
                </Suspense>
              </ViewBoundary>
            </LockedPanel>
          </div>
        </aside>
      )}
      {dialogOpen && (
        <ViewBoundary>
          <Suspense fallback={null}>
            <dialogs.Component />
          </Suspense>
        </ViewBoundary>
      )}
      <TerminalLinkAsk />
      <PetCompanion />
      <ViewBoundary>
        <Suspense fallback={null}>
          {overlay === "settings" && <SettingsView />}
          {overlay === "search" && <SearchPalette workspaceId={activeId} />}
          {overlay === "about" && <AboutView asDialog />}
          {overlay === "release-notes" && <ReleaseNotesModal />}
          {overlay === "documentation" && (
            <Dialog title={t("app.documentation")} onClose={() => openOverlay(null)} wide closeButton>
              <ClientDocumentation embedded />
            </Dialog>
          )}
          {overlay === "update-check" && <UpdateCheckDialog />}
        </Suspense>
      </ViewBoundary>
      <Notices />
      <DropIndicator />
    </div>
  );
}

const InlinePet = lazy(() => import("../PetApp").then((m) => ({ default: m.InlinePet })));

// The agents' companion while its setting is on: its own window where the
// program has one, else a corner of this page.
function PetCompanion() {
  const enabled = useSettings((s) => s.settings?.petEnabled === true);
  const windowed = petWindowAvailable();
  useEffect(() => {
    if (windowed) void showPetWindow(enabled).catch((error) => reportClientError("pet.window", { message: String(error) }));
  }, [enabled, windowed]);
  if (windowed || !enabled) return null;
  return (
    <Suspense fallback={null}>
      <InlinePet />
    </Suspense>
  );
}

// The start-up: the page's own state and the workspaces, read side by side.
// The entry module runs it before the first render, so the workbench is
// drawn at once instead of after a first empty frame; the first render of a
// page that did not runs it itself. Resolves with the failure, if any.
let startup: Promise<string | null> | null = null;
let started: { failure: string | null } | null = null;

async function runStartup(): Promise<string | null> {
  try {
    // The workspaces are asked for while the page's own state loads.
    const listed = refreshWorkspaces();
    void preloadFirstTab().catch(() => {});
    await startPage();
    restoreLayout();
    const list = await listed;
    const { activeWorkspaceId } = useUi.getState();
    if (!workspaceById(activeWorkspaceId) && list[0]) useUi.setState({ activeWorkspaceId: list[0].id });
    restorePlace();
    return null;
  } catch (error) {
    return errorText(error);
  }
}

export function prepare(): Promise<string | null> {
  startup ??= runStartup().then((failure) => {
    started = { failure };
    return failure;
  });
  return startup;
}

// What follows the page's events: installed as the workbench is drawn.
function installHandlers(): () => void {
  const undo = [
    installMenuActions(),
    installShortcuts(),
    installSessionShortcuts(),
    installDragDrop(),
    watchWorkspaceListFile(),
    // The Settings view names the fields a notice of the settings file names.
    watchSettingsFile(() => import("../SettingsView")),
    followSettingsChanges(),
    followWorkspaceChanges(),
    installAddress(),
    followTabNames(),
    installOpenPaths(),
    followBrowserAttach(),
    followAfterPaint(),
  ];
  void dialogs.preload().catch(() => {});
  return () => undo.forEach((stop) => stop());
}

// Completion mails and project memory follow conversations' turn ends: no
// turn ends before a conversation is open, so they load with the
// conversations' code after the first paint instead of before it.
function followAfterPaint(): () => void {
  let stopped = false;
  const undo: (() => void)[] = [];
  void Promise.all([import("../../stores/companion/mail"), import("../../stores/companion/memory")]).then(
    ([{ followMail }, { followMemory }]) => {
      if (!stopped) undo.push(followMail(), followMemory());
    },
    (e) => reportClientError("app.follow", { message: errorText(e) }),
  );
  return () => {
    stopped = true;
    undo.forEach((stop) => stop());
  };
}

export default function App() {
  const [state, setState] = useState(started);

  useEffect(() => {
    if (state) return;
    let live = true;
    void prepare().then((failure) => live && setState({ failure }));
    return () => {
      live = false;
    };
  }, [state]);

  const ready = state !== null;
  // As before the start-up was drawn at once: a failed start-up follows no events.
  // Installed before the workbench is painted: a menu item chosen the moment
  // it shows (File → New Window) is followed, not lost before an effect runs.
  const following = ready && state.failure === null;
  useLayoutEffect(() => (following ? installHandlers() : undefined), [following]);

  useLayoutEffect(() => {
    if (ready) void markReady();
  }, [ready]);

  return (
    <I18nextProvider i18n={i18n}>
      {transport() === "none" ? (
        <NoBridge />
      ) : !state ? (
        <div className="boot" role="status" aria-live="polite" />
      ) : (
        <>
          {state.failure && (
            <p role="alert" className="error-text">
              <NativeErrorBody error={state.failure} />
            </p>
          )}
          <Workbench />
        </>
      )}
    </I18nextProvider>
  );
}

function NoBridge() {
  const { t } = useTranslation();
  return (
    <div className="boot">
      <h1>{t("app.product")}</h1>
      <p>{t("app.noBridge")}</p>
    </div>
  );
}
