// @vitest-environment jsdom
import { afterAll, afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { NativeBridge, Transport } from "../../native";

// Each case starts a page of its own: the start-up runs once per page, with
// the bridge the native side installs before the page's scripts.
beforeEach(() => vi.resetModules());
afterAll(() => vi.resetModules());
afterEach(() => {
  delete window.__TOLVEX_IPC__;
  delete window.__RAVIK_WEB_SERVICE__;
});

const workspaces = Array.from({ length: 50 }, (_, i) => ({ id: `ws-${i}`, name: `project-${i}`, path: `/p/${i}`, connected: false, kind: "main", settings: {} }));

function answer(command: string): unknown {
  if (command === "list_workspaces") return workspaces;
  if (command === "get_app_settings") return { theme: "light" };
  if (command === "client_store_read") return {};
  return null;
}

// A call's name as the list below spells it: a client store read names its store.
const named = (command: string, args: unknown) =>
  command === "client_store_read" ? `${command} ${(args as { store: string }).store}` : command;

describe("what the workbench's first render waits for", () => {
  // The entry module sends its reads while the view's scripts load; once
  // they are in, the start-up before the first render must find every read
  // it waits for already on its way. A read it asks for itself is a round
  // trip the sidebar waits for after the scripts (one more here fails).
  it.each<[Exclude<Transport, "none">, string[]]>([
    ["desktop", ["list_workspaces", "get_app_settings", "client_store_read app", "client_store_read layout", "client_store_read composer", "menu_update_labels", "plugin:window|show"]],
    ["web", ["list_workspaces", "get_app_settings", "client_store_read app", "client_store_read layout", "client_store_read composer"]],
  ])("asks for nothing new once its scripts are in (%s)", async (transport, early) => {
    const calls: string[] = [];
    const bridge: NativeBridge = {
      invoke: async (command: string, args?: unknown) => {
        calls.push(named(command, args));
        return answer(command);
      },
      listen: () => () => {},
    };
    window.__TOLVEX_IPC__ = bridge;
    if (transport === "web") window.__RAVIK_WEB_SERVICE__ = true;
    (await import("../../stores/startupReads")).sendStartupReads();
    await (await import("../../stores/windowStart")).showMainWindowEarly();
    expect(calls).toEqual(early);
    const { prepare } = await import("./index");
    expect(await prepare()).toBeNull();
    expect(calls.slice(early.length)).toEqual([]);
  });

  // What the "app" store alone decides (the window's opacity, the engines'
  // saved configurations) is sent beside the settings' read, not after it.
  it("sends what the stored choices ask while the settings are still on their way", async () => {
    const calls: string[] = [];
    let settingsArrive: (value: unknown) => void = () => {};
    const settings = new Promise((resolve) => (settingsArrive = resolve));
    const app = { windowOpacity: 0.8, engineConfigs: { gemini: { binPath: "/opt/gemini" } } };
    window.__TOLVEX_IPC__ = {
      invoke: async (command: string, args?: unknown) => {
        calls.push(named(command, args));
        if (command === "get_app_settings") return settings;
        if (command === "client_store_read") return (args as { store: string }).store === "app" ? app : {};
        return answer(command);
      },
      listen: () => () => {},
    };
    (await import("../../stores/startupReads")).sendStartupReads();
    const { prepare } = await import("./index");
    const started = prepare();
    await vi.waitFor(() => expect(calls).toEqual(expect.arrayContaining(["set_main_window_opacity", "set_engine_config"])));
    settingsArrive({ theme: "light" });
    expect(await started).toBeNull();
  });
});
