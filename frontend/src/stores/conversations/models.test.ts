import { afterEach, describe, expect, it, vi } from "vitest";
import { installBridgeForTests, type NativeBridge } from "../../native";
import { nativeErrorText } from "../../i18n/nativeErrors";
import { saveEngineConfig } from "../agents/engineConfig";
// The conversation's view loads OpenCode's own messages beside the shared ones.
import "../agents/opencodeStrings";
import { loadEngineModels, modelCycle, readCollaborationModes, readModels, shownModelNames, useEngineModels } from "./models";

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
  it("offers exactly the menu's entries, in their order", () => {
    expect(modelCycle(readModels([{ id: "a", isDefault: true }, { id: "b" }]))).toEqual(["a", "b"]);
    // Claude without models in its settings lists none: nothing to step to.
    expect(modelCycle(readModels([]))).toEqual([]);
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

describe("shownModelNames", () => {
  const detected = [
    { displayName: "GPT-5.3 Codex", isDefault: true },
    { displayName: "GPT-5.2 Codex", isDefault: false },
  ];
  const appServer = readModels({ result: { data: [{ model: "gpt-5.5", displayName: "GPT-5.5", isDefault: true }, { model: "gpt-5.4-mini", displayName: "GPT-5.4 Mini" }] } });
  const lists = { "codex\nws1": appServer, "codex\nws2": [], opencode: readModels([{ id: "fake/fake-model", displayName: "Fake" }]) };
  it.each([
    ["Codex in a workspace whose app-server listed: the composer's list", "codex", "ws1", ["GPT-5.5 *", "GPT-5.4 Mini"]],
    ["Codex in a workspace not listed yet: detection's", "codex", "ws2", ["GPT-5.3 Codex *", "GPT-5.2 Codex"]],
    ["Codex with no workspace: detection's", "codex", null, ["GPT-5.3 Codex *", "GPT-5.2 Codex"]],
    ["an engine listed alone", "opencode", null, ["Fake"]],
    ["an engine the page does not know", "other", "ws1", ["GPT-5.3 Codex *", "GPT-5.2 Codex"]],
  ])("%s", (_name, engine, workspace, expected) => expect(shownModelNames(engine, detected, lists, workspace)).toEqual(expected));

  // OpenCode's list marks a default of its own guess; the model it runs is
  // its configuration's, which the list cannot tell: no entry is starred.
  it("stars no entry of OpenCode's list", () => {
    const marked = { opencode: readModels([{ id: "opencode/beam-free", displayName: "OpenCode/Beam-Free", isDefault: true }, { id: "fake/fake-model", displayName: "Fake" }]) };
    expect(shownModelNames("opencode", detected, marked, null)).toEqual(["OpenCode/Beam-Free", "Fake"]);
    expect(shownModelNames("opencode", [{ displayName: "OpenCode/Beam-Free", isDefault: true }], {}, null)).toEqual(["OpenCode/Beam-Free"]);
  });

  // What Codex's configuration names runs when the field is empty: that one
  // is the default, however its app-server or detection marks them.
  const configuredLists = { "codex\nws1": readModels({ result: { data: [{ model: "gpt-6.1-sol", displayName: "GPT-6.1-Sol", isDefault: true }, { model: "gpt-5.5", displayName: "GPT-5.5" }] } }) };
  const detectedIds = [
    { id: "gpt-5.3-codex", displayName: "GPT-5.3 Codex", isDefault: true },
    { id: "gpt-5.5", displayName: "GPT-5.5", isDefault: false },
  ];
  it.each([
    ["the app-server's list", "ws1", "gpt-5.5", ["GPT-6.1-Sol", "GPT-5.5 *"]],
    ["detection's list", "ws2", "gpt-5.5", ["GPT-5.3 Codex", "GPT-5.5 *"]],
    ["a configured model no list names: it is named first, starred", "ws1", "gpt-9", ["gpt-9 *", "GPT-6.1-Sol", "GPT-5.5"]],
    ["nothing configured: the list's own default", "ws1", null, ["GPT-6.1-Sol *", "GPT-5.5"]],
  ])("Codex's configured model is the default: %s", (_name, workspace, configured, expected) =>
    expect(shownModelNames("codex", detectedIds, configuredLists, workspace, configured)).toEqual(expected),
  );
});

describe("Codex's list before and after its app-server runs", () => {
  it("is detection's while the app-server lists nothing, and the app-server's once it does", async () => {
    let running = false;
    const asked: string[] = [];
    installBridgeForTests(
      {
        invoke: async (cmd) => {
          asked.push(cmd);
          if (cmd === "model_list") return running ? { result: { data: [{ model: "gpt-5.5", displayName: "GPT-5.5", isDefault: true }] } } : { data: [], degraded: true, reason: "workspace not connected" };
          if (cmd === "get_engine_models") return [{ id: "gpt-5.3-codex", displayName: "GPT-5.3 Codex", isDefault: true }];
          return null;
        },
        listen: () => () => {},
      },
      "desktop",
    );
    await loadEngineModels("codex", "wsC");
    expect(useEngineModels.getState().lists["codex\nwsC"]?.map((m) => m.label)).toEqual(["GPT-5.3 Codex"]);
    // Asked again (the field focused): still provisional, so the app-server is asked.
    running = true;
    await loadEngineModels("codex", "wsC");
    expect(useEngineModels.getState().lists["codex\nwsC"]?.map((m) => m.label)).toEqual(["GPT-5.5"]);
    const before = asked.length;
    await loadEngineModels("codex", "wsC");
    expect(asked.length).toBe(before);
  });

  it("asked again while a provisional read is under way, asks once more after it", async () => {
    let running = false;
    let release: () => void = () => {};
    installBridgeForTests(
      {
        invoke: async (cmd) => {
          if (cmd === "model_list") return running ? { data: [{ model: "gpt-5.5", displayName: "GPT-5.5" }] } : { data: [], degraded: true };
          // Detection's list is slow to come while Codex starts.
          if (cmd === "get_engine_models") return new Promise((resolve) => (release = () => resolve([{ id: "gpt-5.3-codex", displayName: "GPT-5.3 Codex" }])));
          return null;
        },
        listen: () => () => {},
      },
      "desktop",
    );
    const first = loadEngineModels("codex", "wsD");
    await new Promise((resolve) => setTimeout(resolve, 0));
    running = true;
    void loadEngineModels("codex", "wsD");
    release();
    await first;
    await vi.waitFor(() => expect(useEngineModels.getState().lists["codex\nwsD"]?.map((m) => m.label)).toEqual(["GPT-5.5"]));
  });
});
