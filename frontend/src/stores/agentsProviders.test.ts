import { describe, expect, it } from "vitest";
import { claudeProviderUpdate, readClaudeProviders } from "./agentsProviders";

const STORED = [
  { id: "p1", name: "Relay", isActive: false, settingsConfig: { env: { ANTHROPIC_AUTH_TOKEN: "sk-stored-0123456789", ANTHROPIC_BASE_URL: "https://relay.test" }, model: "x" } },
];

describe("claude provider keys", () => {
  const [provider] = readClaudeProviders(STORED);

  it.each([
    ["left as its mask", null, "sk-stored-0123456789"],
    ["replaced", "sk-new", "sk-new"],
  ])("a key %s", (_case, key, sent) => {
    const update = claudeProviderUpdate(provider!, { key });
    expect(update.settingsConfig.env).toEqual({ ANTHROPIC_AUTH_TOKEN: sent, ANTHROPIC_BASE_URL: "https://relay.test" });
    // other members of the stored record travel unchanged
    expect(update.settingsConfig.model).toBe("x");
    expect(update.id).toBe("p1");
  });

  it("an emptied key and base URL are removed, not written empty", () => {
    const update = claudeProviderUpdate(provider!, { key: "", baseUrl: null });
    expect(update.settingsConfig.env).toEqual({});
  });

  it("reads the API-key form and records without settings", () => {
    const [apiKey, bare] = readClaudeProviders([{ id: "a", name: "A", settingsConfig: { env: { ANTHROPIC_API_KEY: "k" } } }, { id: "b", name: "B" }]);
    expect([apiKey!.keyName, apiKey!.key]).toEqual(["ANTHROPIC_API_KEY", "k"]);
    expect([bare!.keyName, bare!.key, bare!.baseUrl]).toEqual(["ANTHROPIC_AUTH_TOKEN", null, null]);
  });
});
