import { afterEach, describe, expect, it, vi } from "vitest";
import { installBridgeForTests, type NativeBridge, type Transport } from "../native";
import { dropEarly } from "../native/early";
import { loadClientStore, useClientStores } from "./clientStore";
import { loadSettings } from "./settings";
import { sendStartupReads } from "./startupReads";
import { refreshWorkspaces } from "./workspaces";

afterEach(() => {
  dropEarly();
  installBridgeForTests(null);
  useClientStores.setState({ docs: {}, loaded: {}, error: null });
});

describe("the workbench's start-up reads sent ahead", () => {
  // A read sent ahead that the start-up asks for with other arguments would
  // go out twice, and the start-up would wait for the second.
  it.each<[Transport, string[]]>([
    ["desktop", ["list_workspaces", "get_app_settings", "client_store_read", "client_store_read", "client_store_read"]],
    ["web", ["list_workspaces", "get_app_settings", "client_store_read", "client_store_read", "client_store_read"]],
  ])("are the start-up's own calls, each sent once (%s)", async (transport, commands) => {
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
  });
});
