// In a browser the address names where the person is: the workspace, its
// fixed tab, or the stored session open in it. The back button, a bookmark
// and an address sent to another browser return there. The window keeps
// its own address: it has no back button and nobody shares it.
import { transport } from "../native";
import { openSession } from "./sessions";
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

// Keeps the address and the workbench in step; the address given at load
// wins over the workspace remembered from last time.
export function installAddress(): () => void {
  if (transport() !== "web" || typeof window === "undefined") return () => undefined;
  const suffix = () => location.search + location.hash;
  let following = false;
  goTo(placeFromPath(location.pathname));
  history.replaceState(history.state, "", pathOfPlace(currentPlace()) + suffix());
  const stop = useUi.subscribe(() => {
    if (following) return;
    const path = pathOfPlace(currentPlace());
    if (path !== location.pathname) history.pushState(null, "", path + suffix());
  });
  const onPop = () => {
    following = true;
    try {
      goTo(placeFromPath(location.pathname));
    } finally {
      following = false;
    }
  };
  window.addEventListener("popstate", onPop);
  return () => {
    stop();
    window.removeEventListener("popstate", onPop);
  };
}
