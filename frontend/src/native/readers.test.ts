import { describe, expect, it } from "vitest";
import { readAgentConfig } from "./readers/AgentConfig.generated";
import { readAppSettings } from "./readers/AppSettings.generated";
import { readBrowserAgentSettings } from "./readers/BrowserAgentSettings.generated";
import { readEngineSendAnswer } from "./readers/EngineSendAnswer.generated";
import { readEngineStartedTurn } from "./readers/EngineStartedTurn.generated";
import { readGitStatusSnapshot } from "./readers/GitStatusSnapshot.generated";

// The generated readers against the program's own records: what an answer of
// another version (a key missing, a value of another type) reads as.
describe("generated answer readers", () => {
  it("fill a missing key with the native record's default, not the type's zero", () => {
    expect(readEngineStartedTurn({})).toEqual({ id: "", status: "started" });
    const settings = readAppSettings({});
    expect(settings.webServicePort).toBe(3080);
    expect(settings.uiScale).toBe(1);
    expect(settings.backendMode).toBe("local");
    expect(settings.codexBin).toBeNull();
    expect(settings.customSkillDirectories).toEqual([]);
  });

  it.each([
    ["a string where a number is", { webServicePort: "80" }, "webServicePort", 3080],
    ["a number that is not finite", { uiScale: Number.NaN }, "uiScale", 1],
    ["a name the enumeration lacks", { backendMode: "cloud" }, "backendMode", "local"],
    ["an object where a list is", { customSkillDirectories: { a: 1 } }, "customSkillDirectories", []],
    ["a number where an optional string is", { codexBin: 5 }, "codexBin", null],
    ["null where a string is", { theme: null }, "theme", readAppSettings({}).theme],
  ])("refuse %s: it reads as the default", (_case, answer, key, expected) => {
    expect((readAppSettings(answer) as unknown as Record<string, unknown>)[key]).toEqual(expected);
  });

  it("keep what is given with its own type", () => {
    const status = readGitStatusSnapshot({
      branchName: "main",
      isGitRepository: true,
      files: [{ path: "a.txt", status: "M", additions: 2, deletions: 1 }, null, "junk"],
      totalAdditions: 2,
    });
    expect(status.branchName).toBe("main");
    expect(status.isGitRepository).toBe(true);
    // A list element of another type reads as a default element.
    expect(status.files).toEqual([
      { path: "a.txt", status: "M", additions: 2, deletions: 1 },
      { path: "", status: "", additions: 0, deletions: 0 },
      { path: "", status: "", additions: 0, deletions: 0 },
    ]);
    expect(status.stagedFiles).toEqual([]);
    expect(readGitStatusSnapshot("not an object").isGitRepository).toBe(false);
  });

  it("leave a key that is written only when set out unless it is given with its type", () => {
    const cli = readEngineSendAnswer({ engine: "gemini", sessionId: null, turn: { id: "t1" }, result: { turn: { id: "t1" } } });
    expect(cli).toEqual({ engine: "gemini", turn: { id: "t1", status: "started" }, result: { turn: { id: "t1", status: "started" } } });
    expect("sessionId" in cli).toBe(false);
    expect(readEngineSendAnswer({ engine: "claude", sessionId: "s1", modelResolution: "x" })).toEqual({ engine: "claude", sessionId: "s1" });
    expect(readEngineSendAnswer({ delegateTo: "send_user_message", engine: "codex" })).toEqual({
      delegateTo: "send_user_message",
      engine: "codex",
    });
  });

  it("keep undeclared keys of a record that keeps them, and map keys as keys", () => {
    const agent = readAgentConfig({ id: "a", name: 7, prompt: ["x"], color: "red" });
    expect(agent).toEqual({ id: "a", name: "", prompt: null, createdAt: null, color: "red" });
    const browser = readBrowserAgentSettings({ platformWarningsAcknowledged: JSON.parse('{"__proto__": true, "linux": "yes"}') });
    expect(Object.getPrototypeOf(browser.platformWarningsAcknowledged)).toBe(Object.prototype);
    expect(Object.keys(browser.platformWarningsAcknowledged).sort()).toEqual(["__proto__", "linux"]);
    expect(browser.platformWarningsAcknowledged.linux).toBe(false);
  });
});
