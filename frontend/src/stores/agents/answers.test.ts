import { describe, expect, it } from "vitest";
import { readEngines, readWebStatus } from ".";
import { readAgents, readCatalog, readHealth, readSnapshot } from "./opencode";
import { readRuntimePool } from "./runtimePool";

// The page's own rules over the generated readers: what an answer that
// leaves a key out, or names something this page does not know, shows.
describe("the agents' answers as the settings show them", () => {
  it("keep an engine this page does not know by its own name, and a model without a display name by its id", () => {
    const [known, newer, unnamed] = readEngines([
      { engineType: "codex", installed: true, models: [{ id: "m1", isDefault: true }, { id: "m2", displayName: "Two" }] },
      { engineType: "futurecli", installed: false },
      { installed: true },
    ]);
    expect(known).toMatchObject({ engine: "codex", installed: true, version: null, error: null });
    expect(known?.models).toEqual([
      { id: "m1", displayName: "m1", isDefault: true },
      { id: "m2", displayName: "Two", isDefault: false },
    ]);
    expect(newer?.engine).toBe("futurecli");
    expect(unnamed?.engine).toBe("?");
    expect(readEngines({ not: "a list" })).toEqual([]);
  });

  it.each([
    ["a stopped service, its members left out", { running: false }, { running: false, rpcEndpoint: null, webPort: null, addresses: [], webAccessToken: null, lastError: null }],
    [
      "a running one",
      { running: true, rpcEndpoint: "127.0.0.1:1", webPort: 3080, addresses: ["http://a"], webAccessToken: "t", lastError: null },
      { running: true, rpcEndpoint: "127.0.0.1:1", webPort: 3080, addresses: ["http://a"], webAccessToken: "t", lastError: null },
    ],
    ["members of another type", { running: "yes", webPort: "3080", addresses: "http://a" }, { running: false, rpcEndpoint: null, webPort: null, addresses: [], webAccessToken: null, lastError: null }],
  ])("read the web service's status: %s", (_case, answer, shown) => {
    expect(readWebStatus(answer)).toEqual(shown);
  });

  it("name a runtime row by its workspace's id and Codex's engine where the answer leaves them out", () => {
    const rows = readRuntimePool({
      rows: [
        { workspaceId: "w1", workspaceName: "One", engine: "claude", state: "streaming", pid: 12, pinned: true, activeWorkReason: "turn" },
        { workspaceId: "w2" },
      ],
    });
    expect(rows).toEqual([
      { workspaceId: "w1", workspaceName: "One", engine: "claude", state: "streaming", pid: 12, pinned: true, activeWork: "turn" },
      { workspaceId: "w2", workspaceName: "w2", engine: "codex", state: "graceful-idle", pid: null, pinned: false, activeWork: null },
    ]);
    expect(readRuntimePool(null)).toEqual([]);
  });

  it("leave out OpenCode's agents and providers without a name, and show an unnamed provider as unknown", () => {
    expect(readAgents([{ id: "build", isPrimary: true }, { description: "no id" }, "junk"])).toEqual([{ id: "build", description: null, isPrimary: true }]);
    expect(readCatalog([{ id: "anthropic" }, { label: "no id" }, { id: "x", label: "X", recommended: true }])).toEqual([
      { id: "anthropic", label: "anthropic", description: null, category: "popular", recommended: false },
      { id: "x", label: "X", description: null, category: "popular", recommended: true },
    ]);
    expect(readHealth({ connected: true, credentialCount: 2 })).toEqual({ provider: "unknown", connected: true, credentialCount: 2, authenticatedProviders: [], error: null });
    const snapshot = readSnapshot({ model: "m", providerHealth: { provider: "p" }, mcpServers: [{ name: "fs", enabled: true }] });
    expect(snapshot).toMatchObject({ sessionId: null, model: "m", mcpEnabled: true, mcpRaw: "", health: { provider: "p", connected: false } });
    expect(snapshot.mcpServers).toEqual([{ name: "fs", enabled: true, status: null, permissionHint: null }]);
  });
});
