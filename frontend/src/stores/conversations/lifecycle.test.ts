import { describe, expect, it } from "vitest";
import { engineTurnedOff, saysEngineOff } from "./lifecycle";

describe("a conversation whose agent is off", () => {
  it("counts only that agent's own refusal as saying so", () => {
    const cases: [string | null, "claude" | "codex" | "gemini" | "opencode", boolean][] = [
      ["OpenCode CLI is disabled in CLI validation settings", "opencode", true],
      ["Failed to load the session: OpenCode CLI is disabled in CLI validation settings", "opencode", true],
      ["Gemini CLI is disabled in CLI validation settings", "gemini", true],
      // Another agent's refusal, or another failure, is still said.
      ["Gemini CLI is disabled in CLI validation settings", "opencode", false],
      ["[SESSION_NOT_FOUND] no such session", "opencode", false],
      ["OpenCode CLI is disabled in CLI validation settings", "claude", false],
      [null, "opencode", false],
    ];
    for (const [error, engine, said] of cases) expect([error, engine, saysEngineOff(error, engine)]).toEqual([error, engine, said]);
  });

  it("is off as the settings say", () => {
    expect(engineTurnedOff("opencode", { opencodeEnabled: false })).toBe(true);
    expect(engineTurnedOff("opencode", {})).toBe(true);
    expect(engineTurnedOff("gemini", {})).toBe(false);
    expect(engineTurnedOff("claude", { geminiEnabled: false, opencodeEnabled: false })).toBe(false);
  });
});
