import { afterEach, describe, expect, it, vi } from "vitest";
import { installBridgeForTests, type NativeBridge } from "./bridge";
import { dispatchNative, resetHub, subscribe } from "./events";
import { dropEarly, sendEarly } from "./early";
import { CommandError, invoke, isAvailable, NotAvailableError } from "./invoke";

function fakeBridge(answer: (cmd: string, args: unknown) => unknown = () => null) {
  const listeners = new Map<string, (payload: unknown, event: string) => void>();
  const calls: [string, unknown][] = [];
  const bridge: NativeBridge = {
    invoke: vi.fn(async (cmd: string, args?: unknown) => {
      calls.push([cmd, args]);
      return answer(cmd, args);
    }),
    listen: vi.fn((event: string, handler: (payload: unknown, event: string) => void) => {
      listeners.set(event, handler);
      return () => listeners.delete(event);
    }),
  };
  return { bridge, listeners, calls };
}

afterEach(() => {
  dropEarly();
  resetHub();
  installBridgeForTests(null);
});

describe("the event hub", () => {
  it("listens to the native side once per event, however many subscribe", () => {
    const { bridge } = fakeBridge();
    installBridgeForTests(bridge);
    const a = vi.fn();
    const b = vi.fn();
    subscribe("menu-open-settings", a);
    const stopB = subscribe("menu-open-settings", b);
    expect(bridge.listen).toHaveBeenCalledTimes(1);
    dispatchNative("menu-open-settings", null);
    stopB();
    dispatchNative("menu-open-settings", null);
    expect(a).toHaveBeenCalledTimes(2);
    expect(b).toHaveBeenCalledTimes(1);
  });

  it("unpacks a batch into its app-server events in order, single events alike", () => {
    const { bridge, listeners } = fakeBridge();
    installBridgeForTests(bridge);
    const seen: unknown[] = [];
    subscribe("app-server-event", (e) => seen.push(e.message));
    // One subscription covers both the batched and the direct form.
    expect([...listeners.keys()].sort()).toEqual(["app-server-event", "app-server-event-batch"]);
    listeners.get("app-server-event-batch")?.(
      [
        { workspace_id: "w", message: 1 },
        { workspace_id: "w", message: 2 },
      ],
      "app-server-event-batch",
    );
    listeners.get("app-server-event")?.({ workspace_id: "w", message: 3 }, "app-server-event");
    dispatchNative("app-server-event-batch", "not a list");
    expect(seen).toEqual([1, 2, 3]);
  });

  it("keeps delivering when one handler throws", () => {
    installBridgeForTests(fakeBridge().bridge);
    const after = vi.fn();
    subscribe("menu-toggle-terminal", () => {
      throw new Error("boom");
    });
    subscribe("menu-toggle-terminal", after);
    const quiet = vi.spyOn(console, "error").mockImplementation(() => {});
    dispatchNative("menu-toggle-terminal", null);
    quiet.mockRestore();
    expect(after).toHaveBeenCalledOnce();
  });
});

describe("invoke", () => {
  it("in a browser calls only what the daemon serves", async () => {
    const { bridge, calls } = fakeBridge(() => []);
    installBridgeForTests(bridge, "web");
    expect(isAvailable("list_workspaces")).toBe(true);
    expect(isAvailable("bootstrap_mark_renderer_ready")).toBe(false);
    await expect(invoke("bootstrap_mark_renderer_ready")).rejects.toBeInstanceOf(NotAvailableError);
    await invoke("list_workspaces");
    expect(calls.map(([cmd]) => cmd)).toEqual(["list_workspaces"]);
  });

  it("passes the native error text on with the command's name", async () => {
    installBridgeForTests(
      fakeBridge(() => {
        throw "Workspace not found: x";
      }).bridge,
    );
    const failure = await invoke("remove_workspace", { id: "x" }).catch((e: unknown) => e);
    expect(failure).toBeInstanceOf(CommandError);
    expect((failure as CommandError).message).toBe("Workspace not found: x");
    expect((failure as CommandError).command).toBe("remove_workspace");
  });
});

describe("reads sent early", () => {
  it("answer the first call of the same command and arguments only, once", async () => {
    let n = 0;
    const { bridge, calls } = fakeBridge((cmd, args) => `${cmd} ${JSON.stringify(args)} #${++n}`);
    installBridgeForTests(bridge);
    sendEarly("client_store_read", { store: "app" });
    sendEarly("client_store_read", { store: "app" });
    sendEarly("list_workspaces");
    expect(calls).toHaveLength(2);
    // Other arguments are asked for anew; the early answer waits for its own call.
    expect(await invoke("client_store_read", { store: "layout" })).toBe('client_store_read {"store":"layout"} #3');
    expect(await invoke("client_store_read", { store: "app" })).toBe('client_store_read {"store":"app"} #1');
    expect(await invoke("client_store_read", { store: "app" })).toBe('client_store_read {"store":"app"} #4');
    // Once the window is shown, what nobody took is not handed out.
    dropEarly();
    expect(await invoke("list_workspaces")).toBe("list_workspaces {} #5");
  });

  it("hand a failure to the call that takes it, as its own error", async () => {
    installBridgeForTests(
      fakeBridge(() => {
        throw "settings unreadable";
      }).bridge,
    );
    sendEarly("get_app_settings");
    const failure = await invoke("get_app_settings").catch((e: unknown) => e);
    expect(failure).toBeInstanceOf(CommandError);
    expect((failure as CommandError).message).toBe("settings unreadable");
  });
});
