import { afterEach, describe, expect, it } from "vitest";
import { i18n } from "../i18n";
import { installBridgeForTests, type NativeBridge } from "../native";
import {
  ambiguousTitles,
  bareSessionId,
  deleteFolder,
  folderRows,
  folderSubtree,
  loadFolderCounts,
  loadFolders,
  loadMoreSessions,
  loadSessions,
  folderOwnerOf,
  moveSessionToFolder,
  moveSessionsToFolder,
  archiveSessions,
  deleteSession,
  readOutcome,
  renameSession,
  readFolders,
  readPage,
  readSharedSessions,
  sessionList,
  threadIdOfSession,
  readRecentSessionsSettled,
  openCatalogSession,
  useSessions,
  deleteSessionsAndTabs,
  renameSessionAndTabs,
} from "./sessionCatalog";
import { useUi } from "./ui";
import { useWorkspaces } from "./workspaces";
import type { WorkspaceInfo } from "../native/records";
import { useConversations } from "./conversations/state";
import type { Conversation } from "./conversations";
import { DEFAULT_CHOICE } from "./conversations/choices";
import { emptyView } from "./conversations/reducer";
import { sessionTitle, useSessionTitles } from "./sessionTitles";

// A daemon whose answers a test can hold back.
function fakeDaemon(answer: (cmd: string, args: Record<string, unknown>) => unknown) {
  const calls: [string, Record<string, unknown>][] = [];
  const bridge: NativeBridge = {
    invoke: async (cmd, args) => {
      calls.push([cmd, (args ?? {}) as Record<string, unknown>]);
      return answer(cmd, (args ?? {}) as Record<string, unknown>);
    },
    listen: () => () => {},
  };
  installBridgeForTests(bridge, "web");
  return calls;
}

const page = (ids: string[], nextCursor: string | null = null) => ({ data: ids.map((sessionId) => ({ sessionId, engine: "codex", title: sessionId })), nextCursor });

afterEach(() => {
  installBridgeForTests(null);
  useSessions.setState({ byWorkspace: {} });
  useSessionTitles.setState({ byWorkspace: {} });
});

describe("the session catalog as the list reads it", () => {
  it("keeps well-formed entries and the cursor, drops the rest", () => {
    const page = readPage({
      data: [{ sessionId: "claude:a", engine: "claude", title: "One", updatedAt: 5 }, { engine: "codex" }, null, { sessionId: "t1", engine: "codex", archivedAt: 9 }],
      nextCursor: "c2",
    });
    expect(page.entries.map((e) => e.sessionId)).toEqual(["claude:a", "t1"]);
    expect(page.entries[1]).toMatchObject({ title: "", archivedAt: 9 });
    expect(page.cursor).toBe("c2");
    expect(readPage({ data: [], nextCursor: "" }).cursor).toBeNull();
    expect(readPage(null).entries).toEqual([]);
  });

  it.each([
    [{ engine: "claude", sessionId: "claude:abc" }, "claude:abc", "abc"],
    [{ engine: "gemini", sessionId: "xyz" }, "gemini:xyz", "xyz"],
    [{ engine: "codex", sessionId: "019a-thread" }, "019a-thread", "019a-thread"],
  ])("names %o by thread %s and engine id %s", (entry, thread, bare) => {
    expect(threadIdOfSession(entry)).toBe(thread);
    expect(bareSessionId(entry)).toBe(bare);
  });
});

describe("the list's scope and folders", () => {
  it("asks the catalog of its scope, with the folder only in the workspace's own", async () => {
    const calls = fakeDaemon(() => page([]));
    await loadSessions("w1", { folderId: "f1" });
    await loadSessions("w1", { scope: "related" });
    await loadSessions("w1", { scope: "global", keyword: " fix " });
    const lists = calls.filter(([cmd]) => cmd.startsWith("list_") && cmd !== "list_thread_titles");
    expect(lists.map(([cmd]) => cmd)).toEqual(["list_workspace_sessions", "list_project_related_sessions", "list_global_codex_sessions"]);
    expect(lists[0]![1]).toMatchObject({ workspaceId: "w1", query: { folderId: "f1", status: "active" } });
    expect(lists[1]![1]).toMatchObject({ workspaceId: "w1", query: { folderId: null } });
    expect(lists[2]![1]).toEqual({ query: { keyword: "fix", status: "active", folderId: null }, cursor: null, limit: 50 });
  });

  it("a page that comes back after the scope changed is dropped", async () => {
    let release: () => void = () => {};
    fakeDaemon((cmd, args) => {
      if (cmd === "list_thread_titles") return {};
      if (cmd === "list_workspace_sessions" && args.cursor) return new Promise((resolve) => (release = () => resolve(page(["old-2"]))));
      return cmd === "list_workspace_sessions" ? page(["old-1"], "c2") : page(["global-1"]);
    });
    await loadSessions("w1");
    const more = loadMoreSessions("w1");
    await loadSessions("w1", { scope: "global" });
    release();
    await more;
    expect(sessionList("w1").entries.map((e) => e.sessionId)).toEqual(["global-1"]);
  });

  it("a page read before a delete, archive or rename does not bring back what it changed", async () => {
    // The catalog answers in the order it was asked: the refresh's page left
    // before the change and holds the session as it was.
    let catalog = ["s1", "s2"];
    let titles: Record<string, string> = {};
    const held: (() => void)[] = [];
    fakeDaemon((cmd, args) => {
      if (cmd === "delete_workspace_sessions" || cmd === "archive_workspace_sessions") {
        const ids = args.sessionIds as string[];
        catalog = catalog.filter((id) => !ids.includes(id));
        return { results: ids.map((sessionId) => ({ sessionId, ok: true })) };
      }
      if (cmd === "set_thread_title") titles = { ...titles, [String(args.threadId)]: String(args.title) };
      if (cmd === "list_thread_titles") return { ...titles };
      if (cmd !== "list_workspace_sessions") return {};
      const answer = page(catalog);
      return held.length === 0 ? answer : new Promise((resolve) => held.push(() => resolve(answer)));
    });
    await loadSessions("w1");
    const shown = () => sessionList("w1").entries.map((e) => `${e.sessionId}:${e.title}`);
    for (const change of [
      () => deleteSession("w1", sessionList("w1").entries[0]!),
      () => archiveSessions("w1", [sessionList("w1").entries[0]!], true),
    ]) {
      held.push(() => {}); // the next list answer waits
      const refresh = loadSessions("w1");
      await change();
      const want = shown();
      for (const release of held.splice(0)) release();
      await refresh;
      expect(shown()).toEqual(want);
    }
    expect(shown()).toEqual([]);
    catalog = ["s3"];
    await loadSessions("w1");
    held.push(() => {});
    const refresh = loadSessions("w1");
    await renameSession("w1", sessionList("w1").entries[0]!, "Renamed");
    for (const release of held.splice(0)) release();
    await refresh;
    expect(shown()).toEqual(["s3:Renamed"]);
  });

  it("the folders and their counts show the newest read, whichever answers last", async () => {
    const held: (() => void)[] = [];
    let reads = 0;
    fakeDaemon((cmd) => {
      const n = ++reads;
      const answer =
        cmd === "list_workspace_session_folders"
          ? { workspaceId: "w1", folders: [{ id: "f1", name: n === 1 ? "Old name" : "Reviews" }] }
          : { folderCountsById: { f1: n === 2 ? 0 : 1 }, unassignedFolderCount: 0 };
      // The first read of each kind is answered after the second.
      return n <= 2 ? new Promise((resolve) => held.push(() => resolve(answer))) : answer;
    });
    const first = Promise.all([loadFolders("w1"), loadFolderCounts("w1")]);
    await Promise.all([loadFolders("w1"), loadFolderCounts("w1")]);
    for (const release of held.splice(0)) release();
    await first;
    expect(sessionList("w1").folders.map((f) => f.name)).toEqual(["Reviews"]);
    expect(sessionList("w1").folderCounts).toEqual({ f1: 1 });
  });

  it("deleting the folder the list shows goes back to all folders", async () => {
    const calls = fakeDaemon((cmd) => (cmd === "list_workspace_session_folders" ? { workspaceId: "w1", folders: [] } : cmd === "list_thread_titles" ? {} : page([])));
    await loadSessions("w1", { folderId: "f1" });
    await deleteFolder("w1", "f1");
    expect(calls.find(([cmd]) => cmd === "delete_workspace_session_folder")![1]).toEqual({ workspaceId: "w1", folderId: "f1" });
    expect(sessionList("w1").folderId).toBeNull();
    expect(calls.filter(([cmd]) => cmd === "list_workspace_sessions").at(-1)![1]).toMatchObject({ query: { folderId: null } });
  });
});

describe("the folder tree", () => {
  const f = (id: string, name: string, parentId: string | null = null) => ({ id, name, parentId });

  it.each([
    ["children under their parent, in the catalog's order", [f("a", "Alpha"), f("b", "Beta"), f("c", "Child", "a")], ["Alpha", "Alpha › Child", "Beta"]],
    ["a missing parent shows the folder at the top", [f("c", "Child", "gone"), f("a", "Alpha")], ["Child", "Alpha"]],
    ["a folder that is its own parent", [f("a", "Alpha", "a")], ["Alpha"]],
    ["a loop still shows each folder once", [f("a", "A", "b"), f("b", "B", "a"), f("c", "C")], ["C", "A", "A › B"]],
  ])("%s", (_, folders, paths) => {
    expect(folderRows(folders).map((r) => r.path.join(" › "))).toEqual(paths);
  });

  it("knows the folders under a folder, which it cannot be moved into", () => {
    const folders = [f("a", "A"), f("b", "B", "a"), f("c", "C", "b"), f("d", "D")];
    expect([...folderSubtree(folders, "a")].sort()).toEqual(["a", "b", "c"]);
    expect([...folderSubtree(folders, "d")]).toEqual(["d"]);
  });

  it("reads a blank parent as the top level", () => {
    expect(readFolders({ folders: [{ id: "a", name: "A", parentId: "" }, { id: 3 }] })).toEqual([f("a", "A")]);
  });

  it("deleting a folder whose subfolder the list shows goes to the deleted folder's parent", async () => {
    const folders = [f("top", "Top"), f("mid", "Mid", "top"), f("leaf", "Leaf", "mid")];
    let listed = folders;
    const calls = fakeDaemon((cmd) => {
      if (cmd === "list_workspace_session_folders") return { workspaceId: "w1", folders: listed };
      if (cmd === "delete_workspace_session_folder") listed = [folders[0]!];
      return cmd === "list_thread_titles" ? {} : page([]);
    });
    useSessions.setState({ byWorkspace: { w1: { ...sessionList("w1"), folders } } });
    await loadSessions("w1", { folderId: "leaf" });
    await deleteFolder("w1", "mid");
    expect(sessionList("w1").folderId).toBe("top");
    expect(sessionList("w1").folders.map((x) => x.id)).toEqual(["top"]);
    expect(calls.filter(([cmd]) => cmd === "list_workspace_sessions").at(-1)![1]).toMatchObject({ query: { folderId: "top" } });
  });
});

describe("moving a session into a folder", () => {
  const entry = (sessionId: string, folderId: string | null = null) => ({ sessionId, engine: "codex", title: sessionId, updatedAt: 0, archivedAt: null, folderId });

  it.each([
    ["all folders: the row stays and names its folder", null, "f2", { folderId: "f2" }, ["s1:f2", "s2:-"]],
    ["the folder it left: the row goes", "f1", "f2", { folderId: "f2" }, ["s2:-"]],
    ["the folder it went to: the row stays", "f2", "f2", { folderId: "f2" }, ["s1:f2", "s2:-"]],
    ["no folder, and it was taken out of every folder", "__root__", null, {}, ["s1:-", "s2:-"]],
  ])("%s", async (_, shown, target, answer, rows) => {
    const calls = fakeDaemon((cmd) => (cmd === "assign_workspace_session_folder" ? { sessionId: "s1", ...answer } : {}));
    useSessions.setState({ byWorkspace: { w1: { ...sessionList("w1"), folderId: shown, entries: [entry("s1", "f1"), entry("s2")] } } });
    await moveSessionToFolder("w1", sessionList("w1").entries[0]!, target);
    expect(calls.find(([cmd]) => cmd === "assign_workspace_session_folder")![1]).toEqual({ workspaceId: "w1", sessionId: "s1", folderId: target });
    expect(sessionList("w1").entries.map((e) => `${e.sessionId}:${e.folderId ?? "-"}`)).toEqual(rows);
  });

  it("several at once: what the catalog refused stays where it was, with its reason", async () => {
    const calls = fakeDaemon((cmd, args) => {
      if (cmd !== "assign_workspace_session_folders") return {};
      const ids = args.sessionIds as string[];
      return { results: ids.map((id) => (id === "s2" ? { sessionId: id, ok: false, code: "SESSION_NOT_IN_WORKSPACE_SCOPE", error: "session does not belong to target workspace" } : { sessionId: id, ok: true, code: "FOLDER_ASSIGNED" })) };
    });
    useSessions.setState({ byWorkspace: { w1: { ...sessionList("w1"), folderId: "f1", entries: [entry("s1", "f1"), entry("s2", "f1"), entry("s3", "f1")] } } });
    const outcome = await moveSessionsToFolder("w1", sessionList("w1").entries.slice(0, 2), "f2");
    expect(calls.find(([cmd]) => cmd === "assign_workspace_session_folders")![1]).toEqual({ workspaceId: "w1", sessionIds: ["s1", "s2"], folderId: "f2" });
    expect(outcome.changed.map((e) => e.sessionId)).toEqual(["s1"]);
    expect(outcome.refused).toEqual([{ entry: expect.objectContaining({ sessionId: "s2" }), error: "session does not belong to target workspace" }]);
    expect(sessionList("w1").entries.map((e) => e.sessionId)).toEqual(["s2", "s3"]);
  });

  it("archiving several drops only the ones archived", async () => {
    fakeDaemon((cmd) => (cmd === "archive_workspace_sessions" ? { results: [{ sessionId: "s1", ok: true }, { sessionId: "s2", ok: false }] } : {}));
    useSessions.setState({ byWorkspace: { w1: { ...sessionList("w1"), entries: [entry("s1"), entry("s2")] } } });
    const outcome = await archiveSessions("w1", sessionList("w1").entries, true);
    expect(outcome.refused.map((r) => [r.entry.sessionId, r.error])).toEqual([["s2", "The session was not archived."]]);
    expect(sessionList("w1").entries.map((e) => e.sessionId)).toEqual(["s2"]);
  });

  it("reads results by session id, in request order when the ids differ", () => {
    const entries = [entry("claude:a"), entry("b")];
    expect(readOutcome(entries, { results: [{ sessionId: "b", ok: false, error: "no" }, { sessionId: "claude:a", ok: true }] }, "x").refused.map((r) => r.entry.sessionId)).toEqual(["b"]);
    expect(readOutcome(entries, { results: [{ sessionId: "a", ok: false }] }, "fallback").refused).toEqual([{ entry: entries[0], error: "fallback" }]);
    expect(readOutcome(entries, null, "x").changed).toEqual(entries);
  });

  it("says in the page's language that Codex still keeps a session archived, with Codex's reason", async () => {
    const entries = [entry("t1")];
    const answer = { results: [{ sessionId: "t1", ok: false, code: "CODEX_STILL_ARCHIVED", error: "Codex still keeps this session archived: failed to start codex" }] };
    try {
      await i18n.changeLanguage("en");
      expect(readOutcome(entries, answer, "x").refused[0]?.error).toBe("Codex still keeps this session archived, so it stays archived here: failed to start codex");
      await i18n.changeLanguage("zh-CN");
      expect(readOutcome(entries, answer, "x").refused[0]?.error).toBe("Codex 仍把这个会话保留在归档中，所以这里也保持归档：failed to start codex");
      expect(readOutcome(entries, answer, "x").changed).toEqual([]);
    } finally {
      await i18n.changeLanguage("en");
    }
  });

  it("a refused move changes nothing", async () => {
    fakeDaemon((cmd) => {
      if (cmd === "assign_workspace_session_folder") throw new Error("target folder not found");
      return {};
    });
    useSessions.setState({ byWorkspace: { w1: { ...sessionList("w1"), folderId: "f1", entries: [entry("s1", "f1")] } } });
    await expect(moveSessionToFolder("w1", sessionList("w1").entries[0]!, "f2")).rejects.toThrow("target folder not found");
    expect(sessionList("w1").entries.map((e) => e.folderId)).toEqual(["f1"]);
  });
});

describe("shared sessions as the list reads them", () => {
  it("keeps rows with a shared thread id", () => {
    expect(
      readSharedSessions([
        { id: "a", threadId: "shared:a", title: "Plan", updatedAt: 3, selectedEngine: "codex", threadKind: "shared" },
        { id: "b", threadId: "b", title: "not shared" },
        { threadId: "shared:c" },
        null,
      ]),
    ).toEqual([
      { threadId: "shared:a", title: "Plan", updatedAt: 3, engine: "codex" },
      { threadId: "shared:c", title: "", updatedAt: 0, engine: "claude" },
    ]);
    expect(readSharedSessions({ error: "x" })).toEqual([]);
  });
});

describe("titles", () => {
  it("an OpenCode session's placeholder name is shown as the session of its time; others stay as written", () => {
    const page = readPage({
      data: [
        { sessionId: "opencode:ses_1", engine: "opencode", title: "New session - 2026-12-29T02:41:08.921Z" },
        { sessionId: "opencode:ses_2", engine: "opencode", title: "Fix the build" },
        { sessionId: "claude:c1", engine: "claude", title: "New session - 2026-12-29T02:41:08.921Z" },
      ],
    });
    expect(page.entries[0]!.title).toMatch(/^OpenCode session of .*2026/);
    expect(page.entries[0]!.title).not.toContain("T02:41");
    expect(page.entries[1]!.title).toBe("Fix the build");
    expect(page.entries[2]!.title).toBe("New session - 2026-12-29T02:41:08.921Z");
  });

  it("a placeholder read in English is shown in Chinese once the page switches, and back", async () => {
    const page = readPage({
      data: [
        { sessionId: "opencode:ses_1", engine: "opencode", title: "New session - 2026-12-29T02:41:08.921Z" },
        { sessionId: "opencode:ses_2", engine: "opencode", title: "Fix the build" },
      ],
    });
    const withEntries = (entries: typeof page.entries) =>
      useSessions.setState((st) => ({ byWorkspace: { ...st.byWorkspace, ws1: { ...sessionList("ws1"), entries } } }));
    withEntries(page.entries);
    try {
      await i18n.changeLanguage("zh-CN");
      const [first, second] = sessionList("ws1").entries;
      expect(first!.title).toMatch(/ 的 OpenCode 会话$/);
      expect(second!.title).toBe("Fix the build");
      await i18n.changeLanguage("en");
      expect(sessionList("ws1").entries[0]!.title).toMatch(/^OpenCode session of /);
    } finally {
      await i18n.changeLanguage("en");
      withEntries([]);
    }
  });
});

describe("titles over a placeholder", () => {
  afterEach(() => {
    useSessions.setState({ byWorkspace: {} });
    useSessionTitles.setState({ byWorkspace: {} });
  });

  it("a title the person gave a session OpenCode left unnamed stays theirs in every language; the store keeps the placeholder as written", async () => {
    fakeDaemon((cmd) => {
      if (cmd === "list_thread_titles") return { "opencode:ses_1": "Login notes" };
      if (cmd === "list_workspace_sessions")
        return {
          data: [
            { sessionId: "opencode:ses_1", engine: "opencode", title: "New session - 2026-12-29T02:41:08.921Z", updatedAt: 2 },
            { sessionId: "opencode:ses_2", engine: "opencode", title: "New session - 2026-12-29T03:00:00.000Z", updatedAt: 1 },
          ],
          nextCursor: null,
        };
      return null;
    });
    await loadSessions("w");
    try {
      await i18n.changeLanguage("zh-CN");
      const [named, unnamed] = sessionList("w").entries;
      expect(named!.title).toBe("Login notes");
      expect(unnamed!.title).toMatch(/ 的 OpenCode 会话$/);
      expect(sessionTitle("w", "opencode:ses_1")).toBe("Login notes");
      expect(sessionTitle("w", "opencode:ses_2")).toBe("New session - 2026-12-29T03:00:00.000Z");
    } finally {
      await i18n.changeLanguage("en");
    }
    expect(sessionList("w").entries.map((e) => e.title)).toEqual(["Login notes", expect.stringMatching(/^OpenCode session of /)]);
  });
});

describe("one title per session", () => {
  // A catalog that searches its own titles and ids, as the native one does,
  // beside the user's titles of the title store.
  function catalog(sessions: { sessionId: string; engine: string; title: string; updatedAt: number }[], titles: Record<string, string>) {
    return fakeDaemon((cmd, args) => {
      if (cmd === "list_thread_titles") return titles;
      if (cmd === "set_thread_title") {
        titles[args.threadId as string] = args.title as string;
        return args.title;
      }
      if (!["list_workspace_sessions", "list_project_related_sessions", "list_global_codex_sessions"].includes(cmd)) return null;
      const keyword = ((args.query as { keyword?: string | null } | undefined)?.keyword ?? "").toLowerCase();
      const data = sessions.filter((e) => !keyword || e.title.toLowerCase().includes(keyword) || e.sessionId.toLowerCase().includes(keyword));
      return { data, nextCursor: null };
    });
  }

  it("finds a session by the title the user gave it, newest first, once", async () => {
    catalog(
      [
        { sessionId: "claude:aaa", engine: "claude", title: "fix the login", updatedAt: 30 },
        { sessionId: "019b", engine: "codex", title: "hello there", updatedAt: 20 },
        { sessionId: "gem1", engine: "gemini", title: "login page", updatedAt: 10 },
      ],
      { "019b": "Login redesign", "claude:aaa": "Auth work" },
    );
    await loadSessions("w", { keyword: "LOGIN" });
    expect(sessionList("w").entries.map((e) => [e.sessionId, e.title])).toEqual([
      ["claude:aaa", "Auth work"],
      ["019b", "Login redesign"],
      ["gem1", "login page"],
    ]);
    await loadSessions("w", { keyword: "redesign" });
    expect(sessionList("w").entries.map((e) => e.sessionId)).toEqual(["019b"]);
  });

  it.each(["workspace", "related", "global"] as const)("in the %s list a renamed session is found by its new name", async (scope) => {
    catalog(
      [
        { sessionId: "claude:aaa", engine: "claude", title: "first words", updatedAt: 30 },
        { sessionId: "019b", engine: "codex", title: "first steps", updatedAt: 20 },
      ],
      { "claude:aaa": "renamed by me" },
    );
    await loadSessions("w", { scope, keyword: "renamed" });
    expect(sessionList("w").entries.map((e) => [e.sessionId, e.title])).toEqual([["claude:aaa", "renamed by me"]]);
  });

  it("shows a rename at once wherever the session is named", async () => {
    catalog([{ sessionId: "claude:aaa", engine: "claude", title: "first words", updatedAt: 1 }], {});
    await loadSessions("w");
    expect(sessionTitle("w", "claude:aaa")).toBe("first words");
    await renameSession("w", sessionList("w").entries[0]!, "  Named  ");
    expect(sessionTitle("w", "claude:aaa")).toBe("Named");
    expect(sessionList("w").entries[0]!.title).toBe("Named");
  });

  it("a read answered after a rename keeps the new title, in the store and in what it answers", async () => {
    const titles: Record<string, string> = {};
    let answerTitles: () => void = () => {};
    let holding = false;
    fakeDaemon((cmd, args) => {
      if (cmd === "set_thread_title") return (titles[args.threadId as string] = args.title as string);
      if (cmd === "list_thread_titles") {
        // What the store held when the read reached it.
        const then = { ...titles };
        return holding ? new Promise((resolve) => (answerTitles = () => resolve(then))) : then;
      }
      if (cmd === "list_workspace_sessions") return { data: [{ sessionId: "claude:aaa", engine: "claude", title: "first words", updatedAt: 1 }], nextCursor: null };
      return null;
    });
    await loadSessions("w");
    holding = true;
    const recent = readRecentSessionsSettled("w", 5, () => true);
    await renameSession("w", sessionList("w").entries[0]!, "Named");
    answerTitles();
    expect((await recent).entries.map((e) => e.title)).toEqual(["Named"]);
    expect(sessionTitle("w", "claude:aaa")).toBe("Named");
    // A read begun after the rename takes the store's title as it is.
    holding = false;
    titles["claude:aaa"] = "Renamed elsewhere";
    await loadSessions("w");
    expect(sessionTitle("w", "claude:aaa")).toBe("Renamed elsewhere");
  });
});

describe("titles that look alike across workspaces", () => {
  it("are those two workspaces share, whatever their case and spaces", () => {
    const rows = [
      { title: "Fix the login page", workspaceId: "a" },
      { title: "fix the login page ", workspaceId: "b" },
      { title: "Same place twice", workspaceId: "a" },
      { title: "Same place twice", workspaceId: "a" },
      { title: "Only here", workspaceId: "b" },
      { title: "  ", workspaceId: "a" },
      { title: "", workspaceId: "b" },
    ];
    expect([...ambiguousTitles(rows)]).toEqual(["fix the login page"]);
  });

  it("one row per conversation: a sub-agent's session is its parent's, a session named twice is one", () => {
    const page = readPage({
      data: [
        { sessionId: "thr_1", engine: "codex", title: "say Ready to review." },
        { sessionId: "thr_2", engine: "codex", title: "Review the current code changes", parentSessionId: "thr_1" },
        { sessionId: "claude:s1", engine: "claude", title: "Fix the login page", canonicalSessionId: "s1" },
        { sessionId: "s1", engine: "claude", title: "Fix the login page" },
        { sessionId: "subagent:s1:a1", engine: "claude", title: "Explore the code", parentSessionId: "claude:s1" },
        { sessionId: "thr_1", engine: "codex", title: "in another workspace", workspaceId: "ws-2" },
      ],
    });
    expect(page.entries.map((e) => `${e.engine}:${e.sessionId}`)).toEqual(["codex:thr_1", "claude:claude:s1", "codex:thr_1"]);
  });

  it("reads the workspace a catalog entry is placed in", () => {
    const page = readPage({
      data: [
        { sessionId: "a", engine: "codex", title: "t", workspaceId: "ws-1", workspaceLabel: "proj" },
        { sessionId: "b", engine: "codex", title: "t", workspaceId: "__global_unassigned__", cwd: "/home/u/other/" },
        { sessionId: "c", engine: "codex", title: "t" },
      ],
    });
    expect(page.entries.map((e) => [e.workspaceId, e.workspaceLabel])).toEqual([["ws-1", "proj"], ["__global_unassigned__", "other"], [null, null]]);
  });
});

describe("a workspace's recent sessions after a turn here", () => {
  afterEach(() => useConversations.setState({ byKey: {} }));

  it("are read again until the catalog lists the conversation that just answered", async () => {
    let reads = 0;
    const calls = fakeDaemon((cmd) => (cmd === "list_workspace_sessions" ? (++reads < 3 ? page(["older"]) : page(["thr_new", "older"])) : {}));
    useConversations.setState({
      byKey: { t: { key: "t", workspaceId: "ws", engine: "codex", threadId: "thr_new", shared: null, choice: DEFAULT_CHOICE, view: { ...emptyView(["thr_new"]), turnsEnded: 1 } } as Conversation },
    });
    const { entries } = await readRecentSessionsSettled("ws", 5, () => true);
    expect(entries.map((e) => e.sessionId)).toEqual(["thr_new", "older"]);
    expect(calls.filter(([cmd]) => cmd === "list_workspace_sessions")).toHaveLength(3);
    // Nothing answered here: one read is enough; a list no longer shown stops.
    useConversations.setState({ byKey: {} });
    reads = 0;
    await readRecentSessionsSettled("ws", 5, () => true);
    useConversations.setState({
      byKey: { t: { key: "t", workspaceId: "ws", engine: "codex", threadId: "gone", shared: null, choice: DEFAULT_CHOICE, view: { ...emptyView(["gone"]), turnsEnded: 1 } } as Conversation },
    });
    await readRecentSessionsSettled("ws", 5, () => false);
    expect(calls.filter(([cmd]) => cmd === "list_workspace_sessions")).toHaveLength(5);
  });
});

describe("a workspace's latest sessions in the sidebar", () => {
  it("fill every place past the catalog's rows the page shows none for, and say when there are more", async () => {
    const rows = (ids: string[]) => ids.map((id) => ({ sessionId: id, engine: "codex", title: id, updatedAt: 1, ...(id.startsWith("sub") ? { parentSessionId: "a" } : {}), ...(id.startsWith("old") ? { archivedAt: 5 } : {}) }));
    const calls = fakeDaemon((cmd, args) => {
      if (cmd !== "list_workspace_sessions") return {};
      return args.cursor ? { data: rows(["d", "e", "f"]), nextCursor: null } : { data: rows(["a", "sub1", "b", "old1", "c", "sub2"]), nextCursor: "next" };
    });
    const five = await readRecentSessionsSettled("ws", 5, () => true);
    expect(five.entries.map((e) => e.sessionId)).toEqual(["a", "b", "c", "d", "e"]);
    expect(five.more).toBe(true);
    expect(calls.filter(([cmd]) => cmd === "list_workspace_sessions").map(([, a]) => a.cursor ?? null)).toEqual([null, "next"]);
    const all = await readRecentSessionsSettled("ws", 6, () => true);
    expect(all.entries).toHaveLength(6);
    expect(all.more).toBe(false);
  });
});

describe("a session opened from a list across workspaces", () => {
  const workspace = (id: string, path: string) => ({ id, name: id, path, connected: true, settings: {} }) as unknown as WorkspaceInfo;
  const entry = (workspaceId: string | null) => ({ sessionId: "claude:s1", engine: "claude", title: "theirs", updatedAt: 1, archivedAt: null, folderId: null, workspaceId });

  afterEach(() => {
    useWorkspaces.setState({ workspaces: [] });
    useUi.setState({ activeWorkspaceId: null, tabs: {} });
    useConversations.setState({ byKey: {} });
  });

  it.each([
    ["another registered workspace's session opens there", "other", "opened", "other", "/repos/other"],
    ["the list's own session opens here", "here", "opened", "here", "/repos/here"],
    ["a row naming no workspace is the list's own", null, "opened", "here", "/repos/here"],
    ["a session of no registered workspace opens nowhere", "__global_unassigned__", "unregistered", null, null],
  ])("%s", (_name, owner, outcome, opensIn, folder) => {
    fakeDaemon(() => new Promise(() => {}));
    useWorkspaces.setState({ workspaces: [workspace("here", "/repos/here"), workspace("other", "/repos/other")] });
    useUi.setState({ activeWorkspaceId: "here", tabs: {} });
    expect(openCatalogSession("here", entry(owner))).toBe(outcome);
    const ui = useUi.getState();
    expect(ui.activeWorkspaceId).toBe(opensIn ?? "here");
    const tabsWith = Object.entries(ui.tabs).filter(([, t]) => t.extra.some((tab) => tab.params?.sessionId === "claude:s1"));
    expect(tabsWith.map(([id]) => id)).toEqual(opensIn ? [opensIn] : []);
    // The conversation runs in the owner's folder.
    const made = Object.values(useConversations.getState().byKey);
    expect(made.map((c) => [c.workspaceId, c.workspacePath])).toEqual(opensIn ? [[opensIn, folder]] : []);
  });
});

describe("changes made from a list across workspaces", () => {
  const workspace = (id: string) => ({ id, name: id, path: `/repos/${id}`, connected: true, settings: {} }) as unknown as WorkspaceInfo;
  const row = (sessionId: string, workspaceId: string | null, workspaceLabel: string | null = null) => ({
    sessionId,
    engine: "claude",
    title: sessionId,
    updatedAt: 1,
    archivedAt: null,
    folderId: null,
    workspaceId,
    workspaceLabel,
  });
  const rows = [row("claude:mine", "here"), row("claude:theirs", "other"), row("claude:nowhere", "__global_unassigned__", "loose"), row("claude:plain", null)];
  const ok = (_cmd: string, args: Record<string, unknown>) => ({ results: (args.sessionIds as string[]).map((sessionId) => ({ sessionId, ok: true })) });

  afterEach(() => {
    useWorkspaces.setState({ workspaces: [] });
    useUi.setState({ activeWorkspaceId: null, tabs: {} });
  });

  it.each([
    ["archive", "archive_workspace_sessions", () => archiveSessions("here", rows, true)],
    ["unarchive", "unarchive_workspace_sessions", () => archiveSessions("here", rows, false)],
    ["delete", "delete_workspace_sessions", () => deleteSessionsAndTabs("here", rows)],
  ])("%s acts in each session's own workspace, never the list's", async (_name, command, run) => {
    const calls = fakeDaemon(ok);
    useWorkspaces.setState({ workspaces: [workspace("here"), workspace("other")] });
    useSessions.setState({ byWorkspace: { here: { ...sessionList("here"), scope: "global", entries: rows } } });
    const outcome = await run();
    const sent = calls.filter(([cmd]) => cmd === command).map(([, a]) => [a.workspaceId, a.sessionIds]);
    expect(sent).toEqual([
      ["here", ["claude:mine", "claude:plain"]],
      ["other", ["claude:theirs"]],
    ]);
    // A session of no registered workspace is refused in words, not sent to this one.
    expect(outcome.refused.map((r) => [r.entry.sessionId, r.error])).toEqual([
      ["claude:nowhere", "The session belongs to “loose”, which is not a workspace here: add its folder as a workspace to change it."],
    ]);
    expect(sessionList("here").entries.map((e) => e.sessionId)).toEqual(["claude:nowhere"]);
    expect(sessionList("other").entries).toEqual([]);
    // The owner's other views (its sidebar rows) read again, though it had no list open.
    expect(sessionList("other").revision).toBe(1);
  });

  it.each([
    ["the list's own row", 0, "here"],
    ["another workspace's row", 1, "other"],
    ["a row of no catalog placement", 3, "here"],
  ])("a move to a folder puts %s in a folder of its own workspace", async (_name, at, owner) => {
    const calls = fakeDaemon((cmd, args) => (cmd === "assign_workspace_session_folder" ? { sessionId: args.sessionId, folderId: args.folderId } : {}));
    useWorkspaces.setState({ workspaces: [workspace("here"), workspace("other")] });
    const entry = rows[at]!;
    useSessions.setState({
      byWorkspace: { here: { ...sessionList("here"), scope: "global", entries: rows }, other: { ...sessionList("other"), entries: [rows[1]!] } },
    });
    await moveSessionToFolder("here", entry, "their-folder");
    expect(calls.filter(([cmd]) => cmd === "assign_workspace_session_folder").map(([, a]) => a)).toEqual([{ workspaceId: owner, sessionId: entry.sessionId, folderId: "their-folder" }]);
    expect(sessionList("here").entries.find((e) => e.sessionId === entry.sessionId)!.folderId).toBe("their-folder");
    // The owner's own list follows; its folder counts are read again.
    if (owner === "other") expect(sessionList("other").entries[0]!.folderId).toBe("their-folder");
    const counted = calls.filter(([cmd]) => cmd === "get_workspace_session_projection_summary").map(([, a]) => a.workspaceId);
    expect(new Set(counted)).toEqual(new Set(["here", owner]));
  });

  it("a move to a folder of a session of no registered workspace is refused in words, and nothing is sent", async () => {
    const calls = fakeDaemon(() => ({}));
    useWorkspaces.setState({ workspaces: [workspace("here"), workspace("other")] });
    useSessions.setState({ byWorkspace: { here: { ...sessionList("here"), scope: "global", entries: rows } } });
    expect(folderOwnerOf("here", rows[2]!)).toBeNull();
    await expect(moveSessionToFolder("here", rows[2]!, "f1")).rejects.toThrow("The session belongs to “loose”, which is not a workspace here: add its folder as a workspace to change it.");
    expect(calls.filter(([cmd]) => cmd === "assign_workspace_session_folder")).toEqual([]);
  });

  it("an owner whose request fails refuses only its own sessions", async () => {
    fakeDaemon((cmd, args) => {
      if (args.workspaceId === "other") throw new Error("the catalog of the workspace could not be built");
      return ok(cmd, args);
    });
    useWorkspaces.setState({ workspaces: [workspace("here"), workspace("other")] });
    useSessions.setState({ byWorkspace: { here: { ...sessionList("here"), entries: rows.slice(0, 2) } } });
    const outcome = await archiveSessions("here", rows.slice(0, 2), true);
    expect(outcome.changed.map((e) => e.sessionId)).toEqual(["claude:mine"]);
    expect(outcome.refused.map((r) => [r.entry.sessionId, r.error])).toEqual([["claude:theirs", "the catalog of the workspace could not be built"]]);
  });

  it("a rename reaches the owner's titles and tabs as well as the list", async () => {
    const calls = fakeDaemon(() => "ok");
    useWorkspaces.setState({ workspaces: [workspace("here"), workspace("other")] });
    useSessions.setState({ byWorkspace: { here: { ...sessionList("here"), entries: [rows[1]!] } } });
    const tab = { id: "session:claude:theirs", kind: "conversation", title: "old", params: { sessionId: "claude:theirs", engine: "claude" } };
    useUi.setState({ activeWorkspaceId: "here", tabs: { other: { extra: [tab], active: tab.id } } as never });
    await renameSessionAndTabs("here", rows[1]!, "Given name");
    expect(calls.find(([cmd]) => cmd === "set_thread_title")![1]).toEqual({ workspaceId: "other", threadId: "claude:theirs", title: "Given name" });
    expect(sessionTitle("other", "claude:theirs")).toBe("Given name");
    expect(sessionTitle("here", "claude:theirs")).toBe("Given name");
    expect(sessionList("here").entries[0]!.title).toBe("Given name");
    expect(useUi.getState().tabs.other!.extra.map((t) => t.title)).toEqual(["Given name"]);
  });
});
