import { afterAll, beforeEach, describe, expect, it, vi } from "vitest";
import type { NativeBridge, Transport } from "../native";

// Each case is a page's start-up, so it loads the page's modules afresh: the
// files of a worker share one module graph, and stores another file left
// loaded (the agents' store, whose watcher detects the agents again when the
// settings' switches differ from the ones it last heard) would answer the
// settings' read with calls of their own.
beforeEach(() => vi.resetModules());
afterAll(() => vi.resetModules());

describe("the workbench's start-up reads sent ahead", () => {
  // A read sent ahead that the start-up asks for with other arguments would
  // go out twice, and the start-up would wait for the second.
  it.each<[Transport, string[]]>([
    ["desktop", ["list_workspaces", "get_app_settings", "client_store_read", "client_store_read", "client_store_read"]],
    ["web", ["list_workspaces", "get_app_settings", "client_store_read", "client_store_read", "client_store_read"]],
  ])("are the start-up's own calls, each sent once (%s)", async (transport, commands) => {
    const { installBridgeForTests } = await import("../native");
    const { loadClientStore } = await import("./clientStore");
    const { loadSettings } = await import("./settings");
    const { sendStartupReads } = await import("./startupReads");
    const { refreshWorkspaces } = await import("./workspaces");
    const calls: string[] = [];
    const bridge: NativeBridge = {
      invoke: vi.fn(async (cmd: string) => {
        calls.push(cmd);
        return cmd === "list_workspaces" ? [] : cmd === "get_app_settings" ? { theme: "light" } : {};
      }),
      listen: () => () => {},
    };
    installBridgeForTests(bridge, transport);
    sendStartupReads();
    expect(calls).toEqual(commands);
    await Promise.all([refreshWorkspaces(), loadSettings(), loadClientStore("app"), loadClientStore("layout"), loadClientStore("composer")]);
    expect(calls).toEqual(commands);
    installBridgeForTests(null);
  });
});
