// The model providers of Claude and Codex and the global MCP servers. A
// provider's key stays in this store; the page shows only its mask, and an
// update sends the stored key unless the user typed a new one.
import { asArray, asRecord, asText } from "./agentsCommands";
import { invoke, isAvailable } from "../native";

export const KEY_NAMES = ["ANTHROPIC_AUTH_TOKEN", "ANTHROPIC_API_KEY"] as const;

export interface ClaudeProvider {
  id: string;
  name: string;
  isActive: boolean;
  baseUrl: string | null;
  // the stored key, for the outgoing update only; never rendered
  key: string | null;
  keyName: string;
  raw: Record<string, unknown>;
}

function envOf(provider: Record<string, unknown>): Record<string, unknown> {
  return asRecord(asRecord(provider.settingsConfig).env);
}

export function readClaudeProviders(answer: unknown): ClaudeProvider[] {
  return asArray(answer).map((item) => {
    const raw = asRecord(item);
    const env = envOf(raw);
    const keyName = KEY_NAMES.find((k) => typeof env[k] === "string" && env[k] !== "") ?? KEY_NAMES[0];
    return {
      id: asText(raw.id) ?? "",
      name: asText(raw.name) ?? "",
      isActive: raw.isActive === true,
      baseUrl: asText(env.ANTHROPIC_BASE_URL),
      key: asText(env[keyName]),
      keyName,
      raw,
    };
  });
}

// The provider record to send after an edit: `key` null keeps the stored
// key (the user left the mask alone), a text replaces it, "" removes it.
export function claudeProviderUpdate(
  provider: ClaudeProvider,
  changes: { name?: string; baseUrl?: string | null; key?: string | null },
): Record<string, unknown> & { name: string; settingsConfig: Record<string, unknown> & { env: Record<string, unknown> } } {
  const env: Record<string, unknown> = { ...envOf(provider.raw) };
  if (changes.baseUrl !== undefined) {
    if (changes.baseUrl) env.ANTHROPIC_BASE_URL = changes.baseUrl;
    else delete env.ANTHROPIC_BASE_URL;
  }
  if (changes.key !== undefined && changes.key !== null) {
    if (changes.key === "") delete env[provider.keyName];
    else env[provider.keyName] = changes.key;
  }
  const settingsConfig = { ...asRecord(provider.raw.settingsConfig), env };
  return { ...provider.raw, name: changes.name ?? provider.name, settingsConfig };
}

export const providersAvailable = () => isAvailable("vendor_get_claude_providers");
export const mcpAvailable = () => isAvailable("list_global_mcp_servers");

export async function listClaudeProviders(): Promise<ClaudeProvider[]> {
  return readClaudeProviders(await invoke("vendor_get_claude_providers"));
}

export async function updateClaudeProvider(provider: ClaudeProvider, changes: Parameters<typeof claudeProviderUpdate>[1]): Promise<void> {
  await invoke("vendor_update_claude_provider", { id: provider.id, updates: claudeProviderUpdate(provider, changes) });
}

export async function switchClaudeProvider(id: string): Promise<void> {
  await invoke("vendor_switch_claude_provider", { id });
}

export interface CodexProvider {
  id: string;
  name: string;
  isActive: boolean;
}

export async function listCodexProviders(): Promise<CodexProvider[]> {
  return asArray(await invoke("vendor_get_codex_providers")).map((item) => {
    const r = asRecord(item);
    return { id: asText(r.id) ?? "", name: asText(r.name) ?? "", isActive: r.isActive === true };
  });
}

export async function switchCodexProvider(id: string): Promise<void> {
  await invoke("vendor_switch_codex_provider", { id });
}

export interface McpServer {
  name: string;
  detail: string;
}

export async function listMcpServers(): Promise<McpServer[]> {
  const answer = await invoke("list_global_mcp_servers");
  const list = Array.isArray(answer) ? answer : Object.entries(asRecord(answer)).map(([name, value]) => ({ name, ...asRecord(value) }));
  return list.map((item) => {
    const r = asRecord(item);
    const command = asText(r.command);
    const args = asArray(r.args).filter((a): a is string => typeof a === "string");
    const url = asText(r.url);
    return { name: asText(r.name) ?? asText(r.id) ?? "", detail: url ?? [command, ...args].filter(Boolean).join(" ") };
  });
}
