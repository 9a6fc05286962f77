// Names every open conversation tab, the ones not showing too: after its
// thread's title, else the title its session is listed by (the catalog leaves
// out a first message that failed), else its first message. A title that
// comes while another tab shows (a generated one, a rename in the Sessions
// list) renames its tab at once, as the sidebar, Home and the list show it.
// A placeholder title is put in the page's words, again when they change.
import { titleThreadId, useConversations } from "./conversations/state";
import { shownTitle, useSessionTitles, useTitleLanguage } from "./sessionTitles";
import { useUi, type TabRef, type WorkspaceTabs } from "./ui";

const FIRST_MESSAGE_CHARS = 40;

function nameOf(workspaceId: string, tab: TabRef): string | undefined {
  const c = useConversations.getState().byKey[tab.id];
  if (!c || c.workspaceId !== workspaceId) return undefined;
  const threadId = titleThreadId(c);
  const listed = threadId ? useSessionTitles.getState().byWorkspace[workspaceId]?.[threadId] : undefined;
  const title = c.view.title ?? listed;
  if (title) return shownTitle(c.engine, title);
  // A tab that has a name keeps it until a title comes.
  if (tab.title || tab.titleKey) return undefined;
  const first = c.view.items.find((i) => i.kind === "user");
  return first?.kind === "user" && first.text ? first.text.slice(0, FIRST_MESSAGE_CHARS) : undefined;
}

// Renames the tabs whose name is not the one their conversation gives.
export function nameTabs(): void {
  const { tabs } = useUi.getState();
  let changed: Record<string, WorkspaceTabs> | null = null;
  for (const [workspaceId, current] of Object.entries(tabs)) {
    let extra: TabRef[] | null = null;
    current.extra.forEach((tab, at) => {
      const name = nameOf(workspaceId, tab);
      if (name === undefined || name === tab.title) return;
      extra ??= [...current.extra];
      extra[at] = { ...tab, title: name };
    });
    if (extra) (changed ??= { ...tabs })[workspaceId] = { ...current, extra };
  }
  if (changed) useUi.setState({ tabs: changed });
}

// Follows the conversations, the session titles, the open tabs and the page's language.
export function followTabNames(): () => void {
  nameTabs();
  const stops = [useConversations.subscribe(nameTabs), useSessionTitles.subscribe(nameTabs), useUi.subscribe((now, before) => now.tabs !== before.tabs && nameTabs()), useTitleLanguage.subscribe(nameTabs)];
  return () => stops.forEach((stop) => stop());
}
