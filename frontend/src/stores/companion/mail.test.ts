import { afterEach, describe, expect, it } from "vitest";
import { installBridgeForTests, resetHub, type NativeBridge } from "../../native";
import { emptyView } from "../conversations/reducer";
import { DEFAULT_CHOICE, useConversations, type Conversation } from "../conversations";
import { useUi } from "../ui";
import { useWorkspaces } from "../workspaces";
import { i18n } from "../../i18n";
import type { WorkspaceInfo } from "../../native/commands.generated";
import { commandText, completionBody, conversationFor, openConversationFor, workMailQueue } from "./mail";

function conv(key: string, threadId: string, extra: Partial<Conversation> = {}): Conversation {
  return {
    key,
    workspaceId: "w1",
    workspacePath: "/w1",
    engine: "claude",
    threadId,
    view: emptyView([threadId]),
    queue: [],
    sending: false,
    loading: false,
    error: null,
    unread: false,
    answeredBy: [],
    choice: { ...DEFAULT_CHOICE },
    shared: null,
    ...extra,
  };
}

function command(id: string, threadId: string, action: "next" | "change" | "status", detail: string | null) {
  return { id, workspaceId: "w1", threadId, action, detail, sessionId: `ms_${threadId}`, status: "running" };
}

afterEach(() => {
  useConversations.setState({ byKey: {} });
  useWorkspaces.setState({ workspaces: [] });
  useUi.setState({ tabs: {} });
  resetHub();
  installBridgeForTests(null);
});

describe("completion mail and replies", () => {
  it("mails the turn's last answer and turns a reply into the conversation's next message", () => {
    const c = conv("t1", "claude:s1");
    c.view.items = [
      { kind: "agent", id: "a0", text: "an earlier turn", streaming: false, engine: "claude" },
      { kind: "user", id: "u1", text: "fix it", images: [] },
      { kind: "agent", id: "a1", text: "  Fixed the login form.  ", streaming: false, engine: "claude" },
      { kind: "command", id: "c1", command: "npm test", cwd: "/w1", output: "", status: "completed", exitCode: 0 },
    ];
    expect(completionBody(c)).toBe("Fixed the login form.");
    // A turn that said nothing of its own does not mail the previous turn's answer.
    c.view.items = c.view.items.slice(0, 2);
    expect(completionBody(c)).toBe("The agent finished the turn.");

    expect(commandText({ action: "change", detail: " Add a test. " })).toBe("Add a test.");
    expect(commandText({ action: "change", detail: "  " })).toBeNull();
    expect(commandText({ action: "next", detail: "run the tests" })).toBe("run the tests");
    expect(commandText({ action: "next", detail: null })).toBe("Continue with the next step you recommended.");
    expect(commandText({ action: "status", detail: null })).toBeNull();

    // A Claude conversation is found under any id it was known by.
    const moved = conv("t2", "claude:s2");
    moved.view.threadIds = ["page-thread-1", "claude:s2"];
    const byKey = { t1: c, t2: moved, other: { ...conv("t3", "page-thread-1"), workspaceId: "w2" } };
    expect(conversationFor(byKey, { workspaceId: "w1", threadId: "page-thread-1" })?.key).toBe("t2");
    expect(conversationFor(byKey, { workspaceId: "w2", threadId: "claude:s1" })).toBeNull();
  });

  it("completes every claimed command: carried out, or refused with the reason", async () => {
    const running = conv("t1", "claude:s1");
    running.view.status = "running";
    useConversations.setState({ byKey: { t1: running } });
    const queue = [command("c1", "claude:s1", "change", "Add a test."), command("c2", "claude:gone", "next", null), command("c3", "claude:s1", "status", null)];
    const completed: unknown[] = [];
    const bridge: NativeBridge = {
      invoke: async (cmd, args) => {
        if (cmd === "claim_next_email_mail_command") return { command: queue.shift() ?? null };
        if (cmd === "complete_email_mail_command") completed.push((args as { request: unknown }).request);
        return { listener: {}, sessions: [], timeline: [] };
      },
      listen: () => () => {},
    };
    installBridgeForTests(bridge, "desktop");
    expect(await workMailQueue()).toBe(1);
    expect(completed).toEqual([
      { commandId: "c1", status: "done", rejectReason: null },
      { commandId: "c2", status: "rejected", rejectReason: "conversation_not_open" },
      { commandId: "c3", status: "rejected", rejectReason: "unsupported_action" },
    ]);
    // The turn still runs: the reply waits in the conversation's queue.
    expect(useConversations.getState().byKey.t1!.queue).toEqual([{ text: "Add a test.", images: [] }]);
  });

  it("opens a reply's session beside the tab the user looks at when the page has it not open", () => {
    const bridge: NativeBridge = { invoke: async () => ({ items: [], entries: [] }), listen: () => () => {} };
    installBridgeForTests(bridge, "desktop");
    useWorkspaces.setState({ workspaces: [{ id: "w1", name: "w1", path: "/w1" } as WorkspaceInfo] });
    useUi.setState({ tabs: { w1: { extra: [{ id: "files", kind: "files" }], active: "files" } } });
    const cases: { threadId: string; engine: string; sessionId: string; tab: string }[] = [
      { threadId: "claude:s9", engine: "claude", sessionId: "s9", tab: "session:claude:s9" },
      { threadId: "gemini:g-1", engine: "gemini", sessionId: "g-1", tab: "session:gemini:g-1" },
      { threadId: "019a2803-9c1e-7d10", engine: "codex", sessionId: "019a2803-9c1e-7d10", tab: "session:codex:019a2803-9c1e-7d10" },
    ];
    for (const want of cases) {
      const opened = openConversationFor({ workspaceId: "w1", threadId: want.threadId });
      expect(opened, want.threadId).toMatchObject({ key: want.tab, engine: want.engine, workspacePath: "/w1" });
      expect(conversationFor(useConversations.getState().byKey, { workspaceId: "w1", threadId: want.threadId })?.key).toBe(want.tab);
      // Opened again, the same tab and conversation.
      expect(openConversationFor({ workspaceId: "w1", threadId: want.threadId })?.key).toBe(want.tab);
    }
    const tabs = useUi.getState().tabs.w1!;
    expect(tabs.active).toBe("files");
    expect(tabs.extra.map((t) => t.id)).toEqual(["files", ...cases.map((c) => c.tab)]);
    expect(tabs.extra[1]).toMatchObject({ kind: "conversation", params: { sessionId: "s9", engine: "claude" } });
    // Its first name is given in the page's language of the moment, not
    // fixed in the one it was opened in.
    const key = tabs.extra[1]!.titleKey as "companion:mailReplyTab";
    expect(tabs.extra[1]!.title).toBeUndefined();
    expect([i18n.t(key, { lng: "en" }), i18n.t(key, { lng: "zh" })]).toEqual(["Continued by mail", "由邮件继续"]);
    // A tab kept for the session under the id it was started with (reopened
    // after a reload) takes the reply; no second tab opens.
    useUi.setState({ tabs: { w1: { extra: [{ id: "started-1", kind: "conversation", title: "Fix the login", params: { engine: "claude", sessionId: "s7" } }], active: "home" } } });
    expect(openConversationFor({ workspaceId: "w1", threadId: "claude:s7" })).toMatchObject({ key: "started-1", engine: "claude" });
    expect(useUi.getState().tabs.w1!.extra.map((t) => t.id)).toEqual(["started-1"]);
    // A workspace the page does not know, or no session: nothing opens.
    expect(openConversationFor({ workspaceId: "w9", threadId: "claude:s9" })).toBeNull();
    expect(openConversationFor({ workspaceId: "w1", threadId: "claude:" })).toBeNull();
  });
});
