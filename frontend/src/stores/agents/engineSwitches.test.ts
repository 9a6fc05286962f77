import { afterAll, afterEach, describe, expect, it, vi } from "vitest";
import type { AppSettings } from "../../native/records";

// The settings as a page holds them long before the agents' store is loaded
// (it loads with the Settings page), and a bridge whose detections answer
// when the test says so, each with OpenCode as the settings stood when asked.
async function freshStores(opencodeEnabled: boolean) {
  vi.resetModules();
  const native = await import("../../native");
  const settings = await import("../settings");
  let on = opencodeEnabled;
  const pending: (() => void)[] = [];
  let asked = 0;
  native.installBridgeForTests(
    {
      invoke: async (command: string) => {
        if (command !== "detect_engines") return null;
        asked++;
        const answer = [{ engineType: "opencode", installed: on, error: on ? null : "OpenCode CLI is disabled in CLI validation settings" }];
        await new Promise<void>((resolve) => pending.push(resolve));
        return answer;
      },
      listen: () => () => {},
    },
    "web",
  );
  const set = (value: boolean) => {
    on = value;
    settings.useSettings.setState({ settings: { geminiEnabled: true, opencodeEnabled: value } as AppSettings });
  };
  set(opencodeEnabled);
  const agents = await import("./index");
  // Answers the next detection asked for, once it has been asked.
  const answerNext = async () => {
    await vi.waitFor(() => expect(pending.length).toBeGreaterThan(0));
    pending.shift()!();
  };
  return { agents, native, set, answerNext, asked: () => asked };
}

// The stores each case loaded stay behind in the worker's module graph, with
// a detection's answer and switches of their own: the next file starts from
// modules of its own instead.
afterAll(() => vi.resetModules());

describe("an agent turned on or off", () => {
  afterEach(async () => (await import("../../native")).installBridgeForTests(null));
  const shown = (agents: Awaited<ReturnType<typeof freshStores>>["agents"]) => agents.useAgents.getState().engines?.[0];

  it("is detected again when its switch changes first after the store loaded", async () => {
    const { agents, set, answerNext, asked } = await freshStores(false);
    const first = agents.detectEngines();
    await answerNext();
    await first;
    expect(shown(agents)?.installed).toBe(false);
    set(true);
    await answerNext();
    await vi.waitFor(() => expect(shown(agents)).toMatchObject({ installed: true, error: null }));
    expect(asked()).toBe(2);
  });

  it("is detected again after a detection that was on its way when it changed", async () => {
    const { agents, set, answerNext, asked } = await freshStores(false);
    const first = agents.detectEngines();
    await vi.waitFor(() => expect(asked()).toBe(1));
    set(true);
    await answerNext();
    await answerNext();
    await first;
    expect(asked()).toBe(2);
    expect(shown(agents)).toMatchObject({ installed: true, error: null });
  });

  it("is not detected again for a save that leaves the switches as they were", async () => {
    const { agents, native, answerNext, asked } = await freshStores(true);
    const first = agents.detectEngines();
    await answerNext();
    await first;
    (await import("../settings")).useSettings.setState((s) => ({ settings: { ...s.settings!, theme: "dark" } as AppSettings }));
    expect(agents.useAgents.getState().detecting).toBe(false);
    expect(asked()).toBe(1);
    expect(native.isAvailable("detect_engines")).toBe(true);
  });
});
