import { describe, expect, it } from "vitest";
import {
  checkCodexProvider,
  claudeProviderUpdate,
  codexProviderErrorField,
  codexProviderId,
  codexProviderRecord,
  envOutgoing,
  envRows,
  movedOrder,
  newClaudeProvider,
  readClaudeProviders,
  readCodexProviders,
  readGeminiSettings,
} from "./providers";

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

describe("gemini variables", () => {
  const mask = (v: string) => `••••••••${v.slice(-2)}`;
  const isMaskText = (t: string) => t.startsWith("••••••••");
  const settings = readGeminiSettings({ enabled: false, env: { GEMINI_API_KEY: "g-secret-key", GEMINI_MODEL: "flash", BAD: 3 }, authMode: "gemini_api_key" });

  it("shows a credential only as its mask and sends the stored value back for it", () => {
    const rows = envRows(settings.env, mask);
    expect(rows.map((r) => r.value)).toEqual([mask("g-secret-key"), "flash"]);
    expect(envOutgoing(rows, isMaskText)).toEqual({ GEMINI_API_KEY: "g-secret-key", GEMINI_MODEL: "flash" });
  });

  it.each([
    ["a typed key replaces the stored one", { value: "new-key" }, { GEMINI_API_KEY: "new-key", GEMINI_MODEL: "flash" }],
    ["a renamed row keeps the stored key under its new name", { name: "GOOGLE_API_KEY" }, { GOOGLE_API_KEY: "g-secret-key", GEMINI_MODEL: "flash" }],
    ["a row with a blank name is left out", { name: "  " }, { GEMINI_MODEL: "flash" }],
  ])("%s", (_case, patch, sent) => {
    const [key, model] = envRows(settings.env, mask);
    expect(envOutgoing([{ ...key!, ...patch }, model!], isMaskText)).toEqual(sent);
  });

  it("reads absent members as the defaults", () => {
    expect(readGeminiSettings(null)).toEqual({ enabled: true, env: {}, authMode: "login_google" });
    expect(settings.enabled).toBe(false);
  });
});

describe("codex provider records", () => {
  const [stored] = readCodexProviders([
    { id: "relay", name: "Relay", isActive: true, createdAt: 5, configToml: "model = \"o3\"\n", authJson: "{\"OPENAI_API_KEY\":\"sk-x\"}", customModels: [{ id: "m", label: "M" }] },
  ]);
  const draft = { id: "", name: " Relay 2 ", remark: "", configToml: "model = \"o4\"\n", authJson: null };

  it("an edit keeps the stored auth.json, custom models and creation time unless the user replaced or cleared it", () => {
    expect(stored!.hasAuth).toBe(true);
    expect(stored).not.toHaveProperty("authJson");
    const kept = codexProviderRecord(stored!, draft, "relay");
    expect(kept).toMatchObject({ id: "relay", name: "Relay 2", configToml: "model = \"o4\"\n", authJson: "{\"OPENAI_API_KEY\":\"sk-x\"}", createdAt: 5 });
    expect(kept.customModels).toEqual([{ id: "m", label: "M" }]);
    expect(codexProviderRecord(stored!, { ...draft, authJson: " {\"a\":1} " }, "relay").authJson).toBe("{\"a\":1}");
    expect(codexProviderRecord(stored!, { ...draft, clearAuth: true }, "relay")).not.toHaveProperty("authJson");
  });

  it("checks a name and a parseable auth.json before sending", () => {
    expect(checkCodexProvider({ ...draft, name: " " })).toEqual({ name: "A name is required" });
    expect(Object.keys(checkCodexProvider({ ...draft, authJson: "{oops" }))).toEqual(["authJson"]);
    expect(checkCodexProvider(draft)).toEqual({});
  });

  it.each([
    ["Codex provider with id relay already exists", "id"],
    ["invalid args `provider` for command `vendor_add_codex_provider`: missing field `name`", "name"],
    ["Codex provider relay not found", null],
    ["Failed to write config: disk full", null],
  ])("the refusal %j belongs to field %j", (message, field) => {
    expect(codexProviderErrorField(message)).toBe(field);
  });

  it("makes an id from the name when none is given", () => {
    expect(codexProviderId({ id: "", name: "My Relay!" }, 36 ** 2)).toBe("my-relay-100");
    expect(codexProviderId({ id: " mine ", name: "x" })).toBe("mine");
  });
});

describe("new and reordered claude providers", () => {
  it("a new provider's id comes from its name and never takes a stored or the local entry's id", () => {
    const draft = { name: " My Relay! ", baseUrl: " https://relay.test ", key: " sk-new ", model: "" };
    expect(newClaudeProvider(draft, [], 7)).toEqual({
      id: "my-relay",
      name: "My Relay!",
      isActive: false,
      createdAt: 7,
      settingsConfig: { env: { ANTHROPIC_BASE_URL: "https://relay.test", ANTHROPIC_AUTH_TOKEN: "sk-new" } },
    });
    expect(newClaudeProvider(draft, ["my-relay", "my-relay-2"], 7).id).toBe("my-relay-3");
    expect(newClaudeProvider({ ...draft, name: "__local_settings_json__" }, [], 7).id).toBe("local-settings-json");
    expect(newClaudeProvider({ name: "中文", baseUrl: "", key: "", model: "m" }, [], 7)).toMatchObject({ id: "provider", settingsConfig: { env: { ANTHROPIC_MODEL: "m" } } });
  });
  it.each([
    [1, -1, ["b", "a", "c"]],
    [1, 1, ["a", "c", "b"]],
    [0, -1, ["a", "b", "c"]],
    [2, 1, ["a", "b", "c"]],
  ] as const)("moving index %i by %i", (index, step, order) => {
    expect(movedOrder(["a", "b", "c"], index, step)).toEqual(order);
  });
});
