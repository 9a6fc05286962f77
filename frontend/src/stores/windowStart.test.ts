import { afterEach, describe, expect, it, vi } from "vitest";
import { installBridgeForTests, type NativeBridge, type Transport } from "../native";
import { dropEarly } from "../native/early";
import { MENU_LABELS } from "../i18n/menuLabels";
import { loadClientStore, useClientStores } from "./clientStore";
import { sendStartupReads } from "./startupReads";
import { showMainWindowEarly, startLanguage } from "./windowStart";

afterEach(() => {
  dropEarly();
  installBridgeForTests(null);
  useClientStores.setState({ docs: {}, loaded: {}, error: null });
});

type Call = { cmd: string; args: unknown };

function recordingBridge(answer: (cmd: string, args: unknown) => Promise<unknown>) {
  const calls: Call[] = [];
  const bridge: NativeBridge = {
    invoke: vi.fn((cmd: string, args?: unknown) => {
      calls.push({ cmd, args });
      return answer(cmd, args);
    }),
    listen: () => () => {},
  };
  return { bridge, calls };
}

const labelsOf = (call: Call | undefined) =>
  Object.fromEntries(((call?.args as { updates: { id: string; text: string }[] }).updates ?? []).map((u) => [u.id, u.text]));

describe("the main window shown while the workbench loads", () => {
  it.each<[string, () => Promise<unknown>, "en" | "zh"]>([
    ["the stored English", async () => ({ language: "en" }), "en"],
    ["the stored Chinese", async () => ({ language: "zh" }), "zh"],
    ["the system's with nothing stored", async () => ({}), startLanguage({})],
    ["the system's when the store cannot be read", async () => Promise.reject(new Error("unreadable")), startLanguage(null)],
  ])("gets the menu in %s before it is shown", async (_, appStore, language) => {
    const { bridge, calls } = recordingBridge((cmd) => (cmd === "client_store_read" ? appStore() : Promise.resolve(null)));
    installBridgeForTests(bridge, "desktop");
    sendStartupReads();
    await showMainWindowEarly();
    const sent = calls.map((c) => c.cmd).filter((c) => c === "menu_update_labels" || c === "plugin:window|show");
    expect(sent).toEqual(["menu_update_labels", "plugin:window|show"]);
    expect(labelsOf(calls.find((c) => c.cmd === "menu_update_labels"))).toEqual(MENU_LABELS[language]);
  });

  it("waits for the labels' answer before it asks to show, and leaves the store's answer to the start-up", async () => {
    let labelled: () => void = () => {};
    const { bridge, calls } = recordingBridge((cmd, args) => {
      if (cmd === "menu_update_labels") return new Promise((resolve) => (labelled = () => resolve(null)));
      if (cmd === "client_store_read") return Promise.resolve((args as { store: string }).store === "app" ? { language: "en" } : {});
      return Promise.resolve(null);
    });
    installBridgeForTests(bridge, "desktop");
    sendStartupReads();
    const shown = showMainWindowEarly();
    await vi.waitFor(() => expect(calls.some((c) => c.cmd === "menu_update_labels")).toBe(true));
    expect(calls.some((c) => c.cmd === "plugin:window|show")).toBe(false);
    labelled();
    await shown;
    expect(calls.at(-1)?.cmd).toBe("plugin:window|show");
    // The start-up's own read takes the answer sent ahead: the store is read once.
    expect(await loadClientStore("app")).toEqual({ language: "en" });
    expect(calls.filter((c) => c.cmd === "client_store_read" && (c.args as { store: string }).store === "app")).toHaveLength(1);
  });

  it.each<Transport>(["web", "none"])("is left alone outside the desktop window (%s)", async (transport) => {
    const { bridge, calls } = recordingBridge(() => Promise.resolve(null));
    installBridgeForTests(bridge, transport);
    await showMainWindowEarly();
    expect(calls).toEqual([]);
  });
});
