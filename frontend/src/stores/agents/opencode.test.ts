import { afterEach, describe, expect, it, vi } from "vitest";
import { i18n } from "../../i18n";
import { knownNativeError } from "../../i18n/nativeErrors";
import { installBridgeForTests, type NativeBridge } from "../../native";
import type { AppSettings } from "../../native/records";
import { closeConversation, ensureConversation, sendMessage } from "../conversations";
import { useSettings } from "../settings";
import { chooseOpenCodeAgent, isMissingQuery, loadOpenCodeAgents, openCodeAvailable, openCodeSessionOf, readLspAnswer, useOpenCodeAgents } from "./opencode";
import "./opencodeStrings";

function recordingBridge(transport: "web" | "desktop") {
  const calls: [string, Record<string, unknown>][] = [];
  const bridge: NativeBridge = {
    invoke: async (cmd, args) => {
      calls.push([cmd, (args ?? {}) as Record<string, unknown>]);
      return cmd === "engine_send_message" ? { engine: "opencode", sessionId: null, turn: { id: "t1", status: "started" } } : null;
    },
    listen: () => () => {},
  };
  installBridgeForTests(bridge, transport);
  return calls;
}

afterEach(async () => {
  closeConversation("oc1");
  closeConversation("cl1");
  installBridgeForTests(null);
  await i18n.changeLanguage("en");
});

describe("OpenCode's language-server answers", () => {
  it.each([
    ["no server took the file", "diagnostics", { result: {} }, { noServer: true, labels: [] }],
    ["a server found nothing", "diagnostics", { result: { "/w/ok.c": [] } }, { noServer: false, labels: [] }],
    [
      "a server's problems",
      "diagnostics",
      { result: { "/w/m.c": [{ message: "Use of undeclared identifier 'x'", severity: 1, source: "clang", range: { start: { line: 1, character: 31 } } }] } },
      { noServer: false, labels: ["Use of undeclared identifier 'x'"], line: 1, detail: "error · clang", file: "/w/m.c" },
    ],
    [
      "a document's nested symbols",
      "documentSymbols",
      { result: [{ name: "Greeter", kind: 5, range: { start: { line: 0, character: 0 } }, children: [{ name: "greet", kind: 6, selectionRange: { start: { line: 2, character: 4 } } }] }] },
      { noServer: false, labels: ["Greeter", "  greet"], line: 0, detail: "class" },
    ],
    [
      "workspace symbols at their files",
      "symbols",
      { result: [{ name: "add", kind: 12, location: { uri: "file:///w/my%20lib/a.c", range: { start: { line: 4, character: 0 } } } }] },
      { noServer: false, labels: ["add"], line: 4, detail: "function", file: "/w/my lib/a.c" },
    ],
    ["a location answered alone", "definition", { result: { uri: "file:///w/b.c", range: { start: { line: 9, character: 2 } } } }, { noServer: false, labels: ["/w/b.c"], line: 9, file: "/w/b.c" }],
  ] as const)("%s", (_name, query, answer, want) => {
    const read = readLspAnswer(query, answer);
    expect(read.noServer).toBe(want.noServer);
    expect(read.items.map((i) => i.label)).toEqual(want.labels);
    if ("line" in want) expect(read.items[0]).toMatchObject({ line: want.line, ...("detail" in want ? { detail: want.detail } : {}), ...("file" in want ? { file: want.file } : {}) });
  });

  it("keeps what OpenCode printed as text, and knows a query it lacks", () => {
    expect(readLspAnswer("symbols", { result: { raw: "LSP not ready" } })).toEqual({ items: [], noServer: false, raw: "LSP not ready" });
    expect(isMissingQuery("opencode debug lsp definition failed: opencode debug lsp\n\nCommands: …")).toBe(true);
    expect(isMissingQuery("opencode debug lsp diagnostics failed: boom")).toBe(false);
  });
});

describe("a conversation's OpenCode session", () => {
  it.each([
    ["opencode:ses_1", null, "ses_1"],
    ["opencode:  ", "ses_2", "ses_2"],
    ["opencode-pending-1", "ses_3", "ses_3"],
    ["opencode-pending-1", "pending", null],
    [null, null, null],
  ])("thread %s, reported %s → %s", (thread, reported, want) => {
    expect(openCodeSessionOf(thread, reported)).toBe(want);
  });
});

describe("the composer's OpenCode agent", () => {
  it("goes with an OpenCode conversation's turn only", async () => {
    const calls = recordingBridge("desktop");
    ensureConversation("oc1", { workspaceId: "ws1", workspacePath: "/w", engine: "opencode" });
    ensureConversation("cl1", { workspaceId: "ws1", workspacePath: "/w", engine: "claude" });
    chooseOpenCodeAgent("oc1", "plan");
    chooseOpenCodeAgent("cl1", "plan");
    await sendMessage("oc1", { text: "plan it" });
    await sendMessage("cl1", { text: "hello" });
    const sends = calls.filter(([cmd]) => cmd === "engine_send_message").map(([, args]) => [args.engine, args.agent]);
    expect(sends).toEqual([
      ["opencode", "plan"],
      ["claude", null],
    ]);
    chooseOpenCodeAgent("oc1", null);
  });

  it("is offered in a local window only: a browser, or a window on a daemon, has no OpenCode of its workspaces to ask", () => {
    recordingBridge("web");
    expect(openCodeAvailable()).toBe(false);
    recordingBridge("desktop");
    expect(openCodeAvailable()).toBe(true);
    useSettings.setState({ settings: { backendMode: "remote" } as AppSettings });
    expect(openCodeAvailable()).toBe(false);
    useSettings.setState({ settings: null });
  });
});

describe("OpenCode's locked database", () => {
  it.each([
    ["two locked answers, then the list", ["database is locked", "database is locked"], ["build"], null, 3],
    ["locked on every try: the failure is shown", ["database is locked", "database is locked", "database is locked", "database is locked"], null, "database is locked", 4],
    ["another failure is shown at once", ["OpenCode CLI is disabled in CLI validation settings"], null, "OpenCode CLI is disabled in CLI validation settings", 1],
  ])("%s", async (_name, failures, agents, error, calls) => {
    vi.useFakeTimers();
    let asked = 0;
    installBridgeForTests(
      {
        // Only the agents' list is counted: a timer another store left
        // behind in this worker may ask the bridge for something else.
        invoke: async (command: string) => {
          if (command !== "opencode_agents_list") return null;
          const failure = failures[asked++];
          if (failure) throw new Error(`opencode agent list failed: Error: Unexpected error\n\n${failure}`);
          return [{ id: "build", description: null, isPrimary: true }];
        },
        listen: () => () => {},
      },
      "desktop",
    );
    useOpenCodeAgents.setState({ agents: null, agentsError: null });
    const done = loadOpenCodeAgents(true);
    await vi.runAllTimersAsync();
    await done;
    vi.useRealTimers();
    const state = useOpenCodeAgents.getState();
    expect(state.agents?.map((a) => a.id) ?? null).toEqual(agents);
    expect(state.agentsError?.endsWith(error ?? "") ?? null).toBe(error === null ? null : true);
    expect(asked).toBe(calls);
  });
});

describe("OpenCode's messages in the page's language", () => {
  it.each([
    ["Share URL not found in opencode output", "OpenCode gave no share link. Sharing may be switched off in its configuration.", "OpenCode 没有给出分享链接。它的配置中可能关闭了分享。"],
    ["opencode import failed: File not found: /x.json", "OpenCode's “import” failed: File not found: /x.json", "OpenCode 的“import”失败：File not found: /x.json"],
    ["Failed to write export file: Permission denied (os error 13)", "The export file could not be written: Permission denied (system error 13)", "无法写入导出文件：权限不足（系统错误 13）"],
    ['Invalid source: it must not begin with "-"', "source must not begin with “-”.", "“source”不能以“-”开头。"],
    ["Workspace not found", "The workspace was not found.", "找不到该工作区。"],
  ])("%s", async (native, en, zh) => {
    await i18n.changeLanguage("en");
    expect(knownNativeError(native)).toBe(en);
    await i18n.changeLanguage("zh");
    expect(knownNativeError(native)).toBe(zh);
  });
});
