import { afterEach, describe, expect, it } from "vitest";
import { installBridgeForTests, resetHub, type NativeBridge } from "../../native";
import { closeSession, dockOf, openAddress, renameSession, startDock, useBrowserDocks } from "./browserDock";

const bounds = { x: 1, y: 2, width: 300, height: 200 };

// A native side with browser sessions kept in a list; `fail` names commands
// that answer with an error, `allowed` decides the address check.
function fakeNative(opts: { allowed?: (url: string) => boolean; fail?: Record<string, string> } = {}) {
  const calls: { command: string; args: Record<string, unknown> }[] = [];
  const sessions: Record<string, unknown>[] = [];
  const handlers = new Map<string, (payload: unknown, event: string) => void>();
  const bridge: NativeBridge = {
    invoke: async (command, raw) => {
      const args = (raw ?? {}) as Record<string, unknown>;
      calls.push({ command, args });
      if (opts.fail?.[command]) throw new Error(opts.fail[command]);
      const request = (args.request ?? {}) as Record<string, unknown>;
      switch (command) {
        case "validate_browser_agent_url": {
          const url = String(args.url);
          return (opts.allowed ?? (() => true))(url)
            ? { allowed: true, normalizedUrl: `${url}/` }
            : { allowed: false, blockedReason: "blocked", diagnostic: { message: `${url} is not on this machine` } };
        }
        case "create_browser_agent_session": {
          const made = { browserSessionId: `b${sessions.length + 1}`, url: request.url, title: "", status: "ready" };
          sessions.push(made);
          return made;
        }
        case "list_browser_agent_sessions":
          return sessions.filter((s) => s.status !== "closed");
        case "close_browser_agent_session":
          sessions.forEach((s) => s.browserSessionId === args.browserSessionId && (s.status = "closed"));
          return null;
        case "update_browser_agent_session":
          sessions.forEach((s) => s.browserSessionId === request.browserSessionId && (s.title = request.title));
          return null;
        case "mount_browser_agent_webview":
          return sessions.find((s) => s.browserSessionId === request.browserSessionId) ?? null;
        case "list_browser_agent_evidence":
          return [];
        default:
          return {};
      }
    },
    listen: (event, handler) => {
      handlers.set(event, handler);
      return () => handlers.delete(event);
    },
  };
  installBridgeForTests(bridge, "desktop");
  const count = (command: string) => calls.filter((c) => c.command === command).length;
  return { calls, sessions, handlers, count };
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

afterEach(() => {
  useBrowserDocks.setState({}, true);
  resetHub();
  installBridgeForTests(null);
});

describe("the Browser Dock's store", () => {
  it("opens only an address the native side allows, and shows the session it made where the panel is", async () => {
    const native = fakeNative({ allowed: (url) => url.startsWith("http://127.0.0.1") });
    await openAddress("w1", " https://example.com ", () => bounds);
    expect(dockOf("w1").refused).toBe("https://example.com is not on this machine");
    expect(native.count("create_browser_agent_session")).toBe(0);

    await openAddress("w1", "http://127.0.0.1:5173", () => bounds);
    const dock = dockOf("w1");
    expect(dock.refused).toBeNull();
    expect(dock.sessions.map((s) => [s.id, s.url])).toEqual([["b1", "http://127.0.0.1:5173/"]]);
    expect(dock.current).toBe("b1");
    const mount = native.calls.find((c) => c.command === "mount_browser_agent_webview");
    expect(mount?.args).toEqual({ request: { browserSessionId: "b1", bounds } });
    // each workspace's dock is its own
    expect(dockOf("w2").sessions).toEqual([]);
  });

  it("shows a failed command's own text, and keeps a rename open when it failed", async () => {
    fakeNative({ fail: { create_browser_agent_session: "browser agent is turned off", update_browser_agent_session: "no such session" } });
    await openAddress("w1", "http://127.0.0.1:5173", () => bounds);
    expect(dockOf("w1").error).toBe("browser agent is turned off");
    expect(dockOf("w1").current).toBeNull();
    expect(await renameSession("w1", "b9", "Docs")).toBe(false);
    expect(dockOf("w1").error).toBe("no such session");
  });

  it("starts afresh, follows the webview's events until stopped, and forgets a closed session it showed", async () => {
    const native = fakeNative();
    useBrowserDocks.setState({ w1: { ...dockOf("w1"), error: "left from before", current: "old" } });
    const stop = startDock("w1");
    expect(dockOf("w1").error).toBeNull();
    expect(dockOf("w1").current).toBeNull();
    await openAddress("w1", "http://127.0.0.1:5173", () => bounds);
    expect(await renameSession("w1", "b1", "Docs")).toBe(true);
    await settle();
    expect(dockOf("w1").sessions[0]?.title).toBe("Docs");

    const lists = native.count("list_browser_agent_sessions");
    native.handlers.get("browser-agent://webview-event")?.({}, "browser-agent://webview-event");
    await settle();
    expect(native.count("list_browser_agent_sessions")).toBe(lists + 1);

    await closeSession("w1", "b1");
    expect(dockOf("w1").current).toBeNull();
    expect(dockOf("w1").sessions).toEqual([]);

    stop();
    const after = native.count("list_browser_agent_sessions");
    native.handlers.get("browser-agent://webview-event")?.({}, "browser-agent://webview-event");
    await settle();
    expect(native.count("list_browser_agent_sessions")).toBe(after);
  });
});
