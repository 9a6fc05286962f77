import { afterEach, describe, expect, it } from "vitest";
import { installBridgeForTests, type NativeBridge } from "../../native";
import { nativeErrorText } from "../../i18n/nativeErrors";
import { saveEngineConfig } from "../agents/engineConfig";
// The conversation's view loads OpenCode's own messages beside the shared ones.
import "../agents/opencodeStrings";
import { loadEngineModels, modelCycle, readCollaborationModes, readModels, useEngineModels } from "./models";

describe("readModels", () => {
  it.each([
    ["the engine's catalog", [{ id: "opus", model: "claude-opus", displayName: "Opus", isDefault: true, description: "", source: "x" }], [{ model: "claude-opus", label: "Opus", description: null, isDefault: true }]],
    ["an entry without a runtime name", [{ id: "sonnet", displayName: "Sonnet", isDefault: false }], [{ model: "sonnet", label: "Sonnet", description: null, isDefault: false }]],
    ["the app-server's response", { id: 3, result: { data: [{ id: "gpt-x", model: "gpt-x", displayName: "GPT X", isDefault: false, description: "fast" }] } }, [{ model: "gpt-x", label: "GPT X", description: "fast", isDefault: false }]],
    ["a workspace without its app-server", { data: [], degraded: true, runtimeAvailable: false, reason: "workspace not connected" }, []],
    ["repeats and junk", [{ id: "a" }, { id: "a", displayName: "again" }, null, 7, { displayName: "nameless" }], [{ model: "a", label: "a", description: null, isDefault: false }]],
    ["no answer", null, []],
  ])("%s", (_name, answer, expected) => expect(readModels(answer)).toEqual(expected));
});

describe("modelCycle", () => {
  const models = readModels([{ id: "a" }, { id: "b" }]);
  it("steps from the default through the list, keeping a typed model in the cycle", () => {
    expect(modelCycle(models, null)).toEqual([null, "a", "b"]);
    expect(modelCycle(models, "b")).toEqual([null, "a", "b"]);
    expect(modelCycle(models, "custom")).toEqual([null, "custom", "a", "b"]);
  });
});

describe("readCollaborationModes", () => {
  it.each([
    ["Codex's presets", { id: 4, result: { data: [{ name: "Plan", mode: "plan" }, { name: "Code", mode: "default", model: null }, { name: "Custom" }, { name: "Again", mode: "plan" }] } }, [{ mode: "plan", label: "Plan" }, { mode: "default", label: "Code" }]],
    ["a workspace without its app-server", { data: [], degraded: true, runtimeAvailable: false, reason: "workspace not connected" }, []],
    ["a refusal", { id: 4, error: { message: "unknown method" } }, []],
  ])("%s", (_name, answer, expected) => expect(readCollaborationModes(answer)).toEqual(expected));
});

describe("OpenCode's model list", () => {
  afterEach(() => {
    installBridgeForTests(null);
    useEngineModels.setState({ lists: {}, errors: {} });
  });

  it("is asked once per program: kept until the program's path is saved again, its failure kept in words", async () => {
    const asked: string[] = [];
    let answer: () => unknown = () => [{ id: "fake/fast-model" }];
    const bridge: NativeBridge = {
      invoke: async (cmd) => {
        asked.push(cmd);
        return cmd === "get_engine_models" ? answer() : null;
      },
      listen: () => () => {},
    };
    installBridgeForTests(bridge, "desktop");
    await loadEngineModels("opencode", "ws1");
    await loadEngineModels("opencode", "ws2");
    expect(asked.filter((c) => c === "get_engine_models")).toHaveLength(1);
    expect(useEngineModels.getState().lists.opencode?.map((m) => m.model)).toEqual(["fake/fast-model"]);

    answer = () => {
      throw new Error("opencode models failed: no provider is configured");
    };
    await saveEngineConfig("opencode", { binPath: "/opt/other/opencode", homeDir: null, customArgs: null, defaultModel: null });
    expect(useEngineModels.getState().lists.opencode).toBeUndefined();
    await loadEngineModels("opencode", "ws1");
    expect(asked.filter((c) => c === "get_engine_models")).toHaveLength(2);
    expect(useEngineModels.getState().errors.opencode).toBe("opencode models failed: no provider is configured");
    expect(nativeErrorText(useEngineModels.getState().errors.opencode!)).toBe("Listing the OpenCode models failed: no provider is configured");
  });
});
