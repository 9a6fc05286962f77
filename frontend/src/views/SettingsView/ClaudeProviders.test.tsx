// @vitest-environment jsdom
import { act } from "react";
import { createRoot } from "react-dom/client";
import { afterAll, describe, expect, it, vi } from "vitest";

// The native side names the local entry in English whatever the language.
const LOCAL = { id: "__local_settings_json__", name: "Local settings.json", isActive: true, baseUrl: null, key: null, keyName: "ANTHROPIC_AUTH_TOKEN", raw: { isLocalProvider: true } };
const RELAY = { id: "relay", name: "Relay A", isActive: false, baseUrl: "https://relay.invalid", key: null, keyName: "ANTHROPIC_AUTH_TOKEN", raw: {} };
vi.mock("../../stores/agents/providers", async (real) => ({
  ...(await real<object>()),
  listClaudeProviders: async () => [LOCAL, RELAY],
  currentClaudeConfig: async () => null,
  claudeAlwaysThinking: async () => false,
}));
vi.mock("./ClaudeAccount", () => ({ ClaudeAccount: () => null }));

vi.resetModules();
afterAll(() => vi.resetModules());
const { i18n } = await import("../../i18n");
const { ClaudeProviders } = await import("./ClaudeProviders");
(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

describe("the local Claude provider", () => {
  it.each([
    ["en", "Claude providers", ["Local settings.json", "Relay A"]],
    ["zh", "Claude 提供商", ["本地 settings.json", "Relay A"]],
  ])("is named in the page's words in %s; a stored one by its own name", async (language, list, names) => {
    await i18n.changeLanguage(language);
    const host = document.createElement("div");
    document.body.append(host);
    const root = createRoot(host);
    await act(async () => root.render(<ClaudeProviders />));
    await act(async () => new Promise((resolve) => setTimeout(resolve, 0)));
    const shown = host.querySelector(`ul[aria-label="${list}"]`);
    expect([...(shown?.querySelectorAll("strong") ?? [])].map((s) => s.textContent)).toEqual(names);
    act(() => root.unmount());
    host.remove();
  });
});
