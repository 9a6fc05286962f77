// In a browser the address names where the person is: the workspace, its
// fixed tab, or the session open in it (a conversation started here once its
// agent has named its session). The back button, a bookmark, a reload and an
// address sent to another browser return there. The window has no address:
// it keeps the same place in its "app" store, so a reload of its page
// reopens what was open.
import { transport } from "../native";
import { flushClientStores } from "./clientStore";
import { keepOpenTabs, restoreOpenTabs } from "./keptTabs";
import { keepUnsent, restoreUnsent } from "./keptUnsent";
import { dropOldBrowserPages, KEPT_FILES, KEPT_PLACE, KEPT_QUEUED, KEPT_TABS, KEPT_TEXTS, KEPT_UNSENT, readKept, writeKept } from "./pageKept";
import { sessionOfConversation, useConversations } from "./conversations/state";
import { keepQueued, restoreQueued } from "./conversations/queueKept";
// The recent part only: the catalog's index brings the conversations' code.
import { openSession } from "./sessionCatalog/recent";
import { activateTab, FIXED_TABS, selectWorkspace, tabsOf, useUi, type FixedTabKind } from "./ui";
import { workspaceById } from "./workspaces";

export interface Place {
  workspaceId: string | null;
  // A fixed tab other than Home.
  tab: Exclude<FixedTabKind, "home"> | null;
  session: { engine: string; sessionId: string } | null;
}

const NOWHERE: Place = { workspaceId: null, tab: null, session: null };
const ROOT = "/app";

function decoded(part: string | undefined): string | null {
  if (!part) return null;
  try {
    const text = decodeURIComponent(part);
    return text.trim() ? text : null;
  } catch {
    return null;
  }
}

// "/app/w/<workspace>", "/app/w/<workspace>/git" (files, terminal), or
// "/app/w/<workspace>/s/<engine>/<session>"; anything else names nowhere.
export function placeFromPath(pathname: string): Place {
  if (pathname !== ROOT && !pathname.startsWith(`${ROOT}/`)) return NOWHERE;
  const parts = pathname.slice(ROOT.length).split("/").filter(Boolean);
  if (parts[0] !== "w") return NOWHERE;
  const workspaceId = decoded(parts[1]);
  if (!workspaceId) return NOWHERE;
  const rest = parts.slice(2);
  const [first] = rest;
  if (rest.length === 1 && first && first !== "home" && (FIXED_TABS as readonly string[]).includes(first))
    return { workspaceId, tab: first as Place["tab"], session: null };
  if (rest.length === 3 && rest[0] === "s") {
    const engine = decoded(rest[1]);
    const sessionId = decoded(rest[2]);
    if (engine && sessionId) return { workspaceId, tab: null, session: { engine, sessionId } };
  }
  return { workspaceId, tab: null, session: null };
}

export function pathOfPlace(place: Place): string {
  if (!place.workspaceId) return ROOT;
  const base = `${ROOT}/w/${encodeURIComponent(place.workspaceId)}`;
  if (place.session) return `${base}/s/${encodeURIComponent(place.session.engine)}/${encodeURIComponent(place.session.sessionId)}`;
  return place.tab ? `${base}/${place.tab}` : base;
}

// Where the workbench stands now.
export function currentPlace(): Place {
  const workspaceId = useUi.getState().activeWorkspaceId;
  if (!workspaceId) return NOWHERE;
  const tabs = tabsOf(workspaceId);
  if (tabs.active !== "home" && (FIXED_TABS as readonly string[]).includes(tabs.active))
    return { workspaceId, tab: tabs.active as Place["tab"], session: null };
  const tab = tabs.extra.find((t) => t.id === tabs.active);
  if (tab?.kind !== "conversation") return { workspaceId, tab: null, session: null };
  // The conversation's own session first: a rewind continues in another.
  const open = useConversations.getState().byKey[tab.id];
  const named = open ? sessionOfConversation(open) : null;
  if (named) return { workspaceId, tab: null, session: named };
  const engine = tab?.params?.engine;
  const sessionId = tab?.params?.sessionId;
  if (tab?.kind === "conversation" && typeof engine === "string" && typeof sessionId === "string" && sessionId)
    return { workspaceId, tab: null, session: { engine, sessionId } };
  return { workspaceId, tab: null, session: null };
}

// Goes to a place; one naming a workspace that is not registered changes nothing.
export function goTo(place: Place): void {
  const id = place.workspaceId;
  if (!id || !workspaceById(id)) return;
  if (useUi.getState().activeWorkspaceId !== id) selectWorkspace(id);
  const session = place.session;
  if (!session) return activateTab(id, place.tab ?? "home");
  const open = tabsOf(id).extra.find((t) => t.params?.engine === session.engine && t.params?.sessionId === session.sessionId);
  if (open) activateTab(id, open.id);
  else openSession(id, { ...session, title: "" });
}

// Goes where the page stood: the address given at load (a browser), else the
// place the window kept; either wins over the workspace remembered from last
// time. Run at start-up, once the workspaces are read and before the
// workbench is drawn, so it never undoes what the person does first.
export function restorePlace(): void {
  if (typeof window === "undefined") return;
  restoreOpenTabs();
  restoreUnsent();
  restoreQueued();
  // The files the page kept open come back with the files' code, which
  // loads only then.
  const files = readKept("layout", KEPT_FILES);
  if (files && typeof files === "object" && Object.keys(files).length > 0)
    void import("./files").then((m) => m.restoreOpenFiles((id) => !!workspaceById(id)));
  const place = transport() === "web" ? placeFromPath(location.pathname) : ((kept) => (typeof kept === "string" ? placeFromPath(kept) : null))(readKept("app", KEPT_PLACE));
  if (!place) return;
  const unnamed = place.workspaceId && !place.tab && !place.session ? unnamedConversationShown(place.workspaceId) : null;
  goTo(place);
  if (unnamed && useUi.getState().activeWorkspaceId === place.workspaceId) activateTab(place.workspaceId!, unnamed);
}

// A conversation its agent has not named yet has no address of its own: its
// workspace's stands for it, so a reload that brought its tab back shows it
// again rather than the workspace's Home.
function unnamedConversationShown(workspaceId: string): string | null {
  const tabs = tabsOf(workspaceId);
  const tab = tabs.extra.find((t) => t.id === tabs.active);
  return tab?.kind === "conversation" && !tab.params?.sessionId && !tab.params?.sharedThreadId ? tab.id : null;
}

// Keeps the address (the window: its kept place) and the workbench in step.
// A conversation that learns its session replaces the address it had (it is
// the same tab); going elsewhere adds one to the history.
export function installAddress(): () => void {
  if (typeof window === "undefined") return () => undefined;
  const stopKeeping = keepOpenTabs();
  const stopUnsent = keepUnsent();
  const stopQueued = keepQueued();
  const stopFollowing = followAddress();
  if (transport() === "web") void dropOldBrowserPages("layout", [KEPT_TABS, KEPT_FILES, KEPT_TEXTS, KEPT_UNSENT, KEPT_QUEUED]);
  // A reload right after a change: what is queued goes out as the page goes.
  const leaving = () => void flushClientStores();
  window.addEventListener?.("pagehide", leaving);
  return () => {
    stopKeeping();
    stopUnsent();
    stopQueued();
    stopFollowing();
    window.removeEventListener?.("pagehide", leaving);
  };
}

function followAddress(): () => void {
  const web = transport() === "web";
  if (!web) {
    let last = pathOfPlace(currentPlace());
    const keep = () => {
      const path = pathOfPlace(currentPlace());
      if (path === last) return;
      last = path;
      writeKept("app", KEPT_PLACE, path);
    };
    keep();
    const stops = [useUi.subscribe(keep), useConversations.subscribe(keep)];
    return () => stops.forEach((stop) => stop());
  }
  const suffix = () => location.search + location.hash;
  let following = false;
  const standing = () => {
    const ui = useUi.getState();
    const ws = ui.activeWorkspaceId;
    return ws ? `${ws}\n${tabsOf(ws).active}` : "";
  };
  let lastTab = standing();
  history.replaceState(history.state, "", pathOfPlace(currentPlace()) + suffix());
  const follow = () => {
    if (following) return;
    const path = pathOfPlace(currentPlace());
    const tab = standing();
    const sameTab = tab === lastTab;
    lastTab = tab;
    if (path === location.pathname) return;
    if (sameTab) history.replaceState(history.state, "", path + suffix());
    else history.pushState(null, "", path + suffix());
  };
  const stops = [useUi.subscribe(follow), useConversations.subscribe(follow)];
  const onPop = () => {
    following = true;
    try {
      goTo(placeFromPath(location.pathname));
    } finally {
      following = false;
      lastTab = standing();
    }
  };
  window.addEventListener("popstate", onPop);
  return () => {
    stops.forEach((stop) => stop());
    window.removeEventListener("popstate", onPop);
  };
}
