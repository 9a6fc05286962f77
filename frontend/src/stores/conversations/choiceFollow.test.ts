import { afterEach, describe, expect, it, vi } from "vitest";
import { installBridgeForTests, resetHub } from "../../native";
import { flushClientStores, loadClientStore, useClientStores } from "../clientStore";
import { fakePage } from "../pageVisibility.fake";
import { forkIntoTab } from "../sessionCatalog/tabs";
import { closeConversation, conversation, ensureConversation, FOLLOW_MS, installChoiceFollowing, setChoice } from "./index";

// The daemon's client stores, which every page on the data folder shares:
// `otherPage` writes a member as a second browser's patch would.
function sharedStores() {
  const docs: Record<string, Record<string, unknown>> = { composer: {} };
  const calls: string[] = [];
  installBridgeForTests(
    {
      invoke: async (cmd, args) => {
        calls.push(cmd);
        const a = (args ?? {}) as { store?: string; patch?: Record<string, unknown> };
        if (cmd === "client_store_read") return structuredClone(docs[a.store!] ?? {});
        if (cmd === "client_store_patch") docs[a.store!] = { ...(docs[a.store!] ?? {}), ...a.patch };
        if (cmd === "fork_claude_session") return { sessionId: "child-session" };
        return null;
      },
      listen: () => () => {},
    },
    "web",
  );
  return {
    calls,
    docs,
    otherPage(sessionKey: string, accessMode: string, at: number) {
      docs.composer![`choiceOf:${sessionKey}`] = { accessMode, model: null, effort: null, collaboration: "default", at };
    },
  };
}


const settle = async () => {
  for (let i = 0; i < 50; i++) await Promise.resolve();
};

let stop: (() => void) | null = null;
afterEach(async () => {
  stop?.();
  stop = null;
  vi.useRealTimers();
  await flushClientStores();
  closeConversation("tab1");
  closeConversation("tab2");
  useClientStores.setState({ docs: {}, loaded: {}, error: null });
  resetHub();
  installBridgeForTests(null);
});

describe("a session's access mode changed on another page", () => {
  it("is taken when this page comes back into view and at the next poll, never an older one, never over this page's own", async () => {
    vi.useFakeTimers();
    const stores = sharedStores();
    await loadClientStore("composer");
    ensureConversation("tab1", { workspaceId: "ws1", workspacePath: "/w", engine: "claude", sessionId: "s1" });
    setChoice("tab1", { accessMode: "read-only" });
    await flushClientStores();
    const page = fakePage();
    stop = installChoiceFollowing(page);

    stores.otherPage("ws1\nclaude:s1", "full-access", Date.now() + 1000);
    page.show();
    await settle();
    expect(conversation("tab1")!.choice.accessMode).toBe("full-access");

    // A stale member (older than what this page knows) is left alone.
    stores.otherPage("ws1\nclaude:s1", "default", 1);
    page.show();
    await settle();
    expect(conversation("tab1")!.choice.accessMode).toBe("full-access");

    // The poll finds a newer one with no focus change.
    stores.otherPage("ws1\nclaude:s1", "read-only", Date.now() + 2000);
    await vi.advanceTimersByTimeAsync(FOLLOW_MS + 10);
    expect(conversation("tab1")!.choice.accessMode).toBe("read-only");

    // A choice this page made after the other page's wins over it.
    vi.setSystemTime(Date.now() + 5000);
    setChoice("tab1", { accessMode: "default" });
    page.show();
    await settle();
    expect(conversation("tab1")!.choice.accessMode).toBe("default");
  });
});

describe("a fork", () => {
  it("goes on in its parent's access mode", async () => {
    sharedStores();
    await loadClientStore("composer");
    ensureConversation("tab1", { workspaceId: "ws1", workspacePath: "/w", engine: "claude", sessionId: "parent-session" });
    setChoice("tab1", { accessMode: "read-only", effort: "high" });
    await forkIntoTab("ws1", "/w", { sessionId: "claude:parent-session", engine: "claude", title: "Parent", updatedAt: 0, archivedAt: null, folderId: null }, "Parent (fork)");
    ensureConversation("tab2", { workspaceId: "ws1", workspacePath: "/w", engine: "claude", sessionId: "child-session" });
    expect(conversation("tab2")!.choice).toMatchObject({ accessMode: "read-only", effort: "high" });
  });
});
