import { afterEach, describe, expect, it } from "vitest";
import { addConversation, type Conversation } from "../conversations/record";
import { DEFAULT_CHOICE } from "../conversations/choices";
import { emptyView } from "../conversations/reducer";
import { useConversations } from "../conversations/state";
import { resetClientStoreWrites, useClientStores } from "../clientStore";
import { useUi, type TabRef } from "../ui";
import { openSession } from "./recent";

const kept = (id: string, engine: string, sessionId: string): TabRef => ({ id, kind: "conversation", title: "Kept", params: { engine, sessionId } });
const extra = () => useUi.getState().tabs.ws!.extra;

afterEach(() => {
  useUi.setState({ tabs: {} });
  useConversations.setState({ byKey: {} });
  // Opening a tab writes the page's layout: none of it is left for the next file.
  resetClientStoreWrites();
  useClientStores.setState({ docs: {}, loaded: {}, error: null });
});

describe("opening a session from a list", () => {
  it("shows the tab it was reopened in from the kept tabs, before that tab made its conversation", () => {
    for (const listed of ["claude:s1", "s1"]) {
      useUi.setState({ tabs: { ws: { extra: [kept("new-1", "claude", "s1"), kept("other", "claude", "s2")], active: "home" } } });
      openSession("ws", { engine: "claude", sessionId: listed, title: "Listed" });
      expect(extra().map((t) => t.id)).toEqual(["new-1", "other"]);
      expect(useUi.getState().tabs.ws!.active).toBe("new-1");
    }
  });

  // A tab whose conversation moved on to another session (a new one its
  // agent started) is no longer that session's.
  it("opens a tab of its own when the kept tab's conversation runs in another session now", () => {
    useUi.setState({ tabs: { ws: { extra: [kept("new-1", "opencode", "ses_old")], active: "home" } } });
    addConversation({
      key: "new-1",
      workspaceId: "ws",
      workspacePath: "/w",
      engine: "opencode",
      threadId: "opencode:ses_new",
      view: { ...emptyView(["opencode:ses_new"]), sessionId: "ses_new" },
      queue: [],
      sending: false,
      loading: false,
      error: null,
      unread: false,
      answeredBy: ["opencode"],
      choice: DEFAULT_CHOICE,
      shared: null,
    } as Conversation);
    openSession("ws", { engine: "opencode", sessionId: "opencode:ses_old", title: "Old" });
    expect(extra().map((t) => t.id)).toEqual(["new-1", "session:opencode:ses_old"]);
    expect(useUi.getState().tabs.ws!.active).toBe("session:opencode:ses_old");
  });
});
