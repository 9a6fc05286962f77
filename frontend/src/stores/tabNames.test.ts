import { afterEach, describe, expect, it } from "vitest";
import { installBridgeForTests, resetHub, type NativeBridge } from "../native";
import { closeConversation, ensureConversation } from "./conversations";
import { patch } from "./conversations/record";
import { generateTitle } from "./conversations/titles";
import { giveSessionTitle, useSessionTitles } from "./sessionTitles";
import { followTabNames } from "./tabNames";
import { i18n } from "../i18n";
import { readPage, withTitles } from "./sessionCatalog/list";
import { titleStamp } from "./sessionTitles";
import { openTab, tabsOf, useUi } from "./ui";

// The daemon answers a generated title; nothing else is asked.
function daemonTitling(title: string): void {
  const bridge: NativeBridge = { invoke: async (cmd) => (cmd === "generate_thread_title" ? title : null), listen: () => () => {} };
  installBridgeForTests(bridge, "web");
}

const nameOf = (tabId: string) => tabsOf("ws1").extra.find((t) => t.id === tabId)?.title;

// Two conversation tabs; the second shows, the first does not.
function twoTabs(engine: "claude" | "codex", sessionId: string) {
  ensureConversation("hidden", { workspaceId: "ws1", workspacePath: "/w", engine, sessionId });
  ensureConversation("shown", { workspaceId: "ws1", workspacePath: "/w", engine: "claude" });
  openTab("ws1", { id: "hidden", kind: "conversation", title: "fix the login redirect loop please", params: { engine, sessionId } });
  openTab("ws1", { id: "shown", kind: "conversation", params: { engine: "claude" } });
  return followTabNames();
}

afterEach(() => {
  for (const key of ["hidden", "shown"]) closeConversation(key);
  useUi.setState({ tabs: {} });
  useSessionTitles.setState({ byWorkspace: {} });
  resetHub();
  installBridgeForTests(null);
});

describe("a tab that is not showing follows its session's title", () => {
  it.each([
    [
      "a title generated for its Codex thread",
      "codex",
      "th-1",
      async () => {
        daemonTitling("Fix Login Redirect Loop");
        await generateTitle("hidden", "th-1", "fix the login redirect loop please");
      },
      "Fix Login Redirect Loop",
    ],
    ["a rename in the Sessions list", "claude", "s-1", async () => giveSessionTitle("ws1", "claude:s-1", "Login loop notes"), "Login loop notes"],
    [
      "the title its history brought",
      "claude",
      "s-2",
      async () => patch("hidden", (c) => ({ loading: false, view: { ...c.view, title: "Read from the transcript" } })),
      "Read from the transcript",
    ],
  ] as const)("%s", async (_name, engine, sessionId, titled, expected) => {
    const stop = twoTabs(engine, sessionId);
    try {
      expect(tabsOf("ws1").active).toBe("shown");
      await titled();
      expect(nameOf("hidden")).toBe(expected);
      expect(tabsOf("ws1").active).toBe("shown");
    } finally {
      stop();
    }
  });

  it("a tab with no title yet is named by its first message, and a title replaces that", () => {
    const stop = twoTabs("claude", "s-3");
    try {
      expect(nameOf("shown")).toBeUndefined();
      patch("shown", (c) => ({ view: { ...c.view, items: [{ kind: "user", id: "u1", text: "a first message that is longer than forty characters", images: [] }] } }));
      expect(nameOf("shown")).toBe("a first message that is longer than fort");
      // The hidden tab keeps the name it was opened with.
      expect(nameOf("hidden")).toBe("fix the login redirect loop please");
      patch("shown", (c) => ({ view: { ...c.view, title: "Long Message" } }));
      expect(nameOf("shown")).toBe("Long Message");
    } finally {
      stop();
    }
  });
});

describe("a title the page put in its own words follows the page's language", () => {
  const PLACEHOLDER = "New session - 2026-12-29T02:41:08.921Z";

  it("an OpenCode session's placeholder names its tab in the page's words, again after a switch; a written title stays", async () => {
    ensureConversation("hidden", { workspaceId: "ws1", workspacePath: "/w", engine: "opencode", sessionId: "ses_1" });
    ensureConversation("shown", { workspaceId: "ws1", workspacePath: "/w", engine: "opencode", sessionId: "ses_2" });
    for (const [key, sessionId] of [["hidden", "ses_1"], ["shown", "ses_2"]] as const) {
      patch(key, (c) => ({ loading: false, view: { ...c.view, sessionId } }));
      openTab("ws1", { id: key, kind: "conversation", params: { engine: "opencode", sessionId } });
    }
    const stop = followTabNames();
    try {
      // As the sidebar and Home read the catalog: the placeholder, and a title OpenCode gave.
      const { entries } = readPage({
        data: [
          { sessionId: "opencode:ses_1", engine: "opencode", title: PLACEHOLDER },
          { sessionId: "opencode:ses_2", engine: "opencode", title: "Fix the build" },
        ],
      });
      withTitles("ws1", entries, { byId: {}, since: titleStamp() });
      expect(nameOf("hidden")).toMatch(/^OpenCode session of .*2026/);
      await i18n.changeLanguage("zh-CN");
      expect(nameOf("hidden")).toMatch(/ 的 OpenCode 会话$/);
      expect(nameOf("shown")).toBe("Fix the build");
      await i18n.changeLanguage("en");
      expect(nameOf("hidden")).toMatch(/^OpenCode session of .*2026/);
      expect(nameOf("shown")).toBe("Fix the build");
    } finally {
      stop();
      await i18n.changeLanguage("en");
    }
  });
});
