// The model providers of Claude, Codex and Gemini and the global MCP servers. A
// provider's key stays in this store; the page shows only its mask, and an
// update sends the stored key unless the user typed a new one.
import { i18n } from "../../i18n";
import { asArray, asRecord, asText } from "../answers";
import { invoke, isAvailable, type CommandMap, type Params } from "../../native";
import { fieldsOf, readListOr } from "../../native/readers/fields.generated";
import { readCodexProviderConfig } from "../../native/readers/CodexProviderConfig.generated";
import { readGeminiVendorSettings } from "../../native/readers/GeminiVendorSettings.generated";
import { readProviderConfig } from "../../native/readers/ProviderConfig.generated";

// The provider records the page builds from what the user typed (and the
// stored record's own members) go as they are: the native side checks them and
// names a missing field in its answer.
type ClaudeProviderRecord = Params<"vendor_add_claude_provider">["provider"];
type CodexProviderRecord = Params<"vendor_add_codex_provider">["provider"];
const unchecked = <T>(record: Record<string, unknown>): T => record as T;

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

// The whole stored record stays beside what the page shows, so an update
// sends back the members the page does not know.
export function readClaudeProviders(answer: unknown): ClaudeProvider[] {
  return readListOr(answer, (item) => item, []).map((item) => {
    const raw = fieldsOf(item);
    const { id, name, isActive } = readProviderConfig(raw);
    const env = envOf(raw);
    const keyName = KEY_NAMES.find((k) => typeof env[k] === "string" && env[k] !== "") ?? KEY_NAMES[0];
    return { id, name, isActive, baseUrl: asText(env.ANTHROPIC_BASE_URL), key: asText(env[keyName]), keyName, raw };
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
  await invoke("vendor_update_claude_provider", { id: provider.id, updates: unchecked<ClaudeProviderRecord>(claudeProviderUpdate(provider, changes)) });
}

export async function switchClaudeProvider(id: string): Promise<void> {
  await invoke("vendor_switch_claude_provider", { id });
}

// A Codex provider is a whole Codex set-up: its config.toml text and, kept
// like a key, its auth.json text (the page learns only whether one is kept).
export interface CodexProvider {
  id: string;
  name: string;
  isActive: boolean;
  remark: string;
  configToml: string;
  hasAuth: boolean;
  raw: Record<string, unknown>;
}

export function readCodexProviders(answer: unknown): CodexProvider[] {
  return readListOr(answer, (item) => item, []).map((item) => {
    const raw = fieldsOf(item);
    const { id, name, isActive, remark = "", configToml = "", authJson = "" } = readCodexProviderConfig(raw);
    return { id, name, isActive, remark, configToml, hasAuth: authJson.trim() !== "", raw };
  });
}

export interface CodexProviderDraft {
  id: string;
  name: string;
  remark: string;
  configToml: string;
  // null keeps the stored auth.json; "" removes it; a text replaces it
  authJson: string | null;
  clearAuth?: boolean;
}

// An id for a new provider from its name, unless the user gave one.
export function codexProviderId(draft: Pick<CodexProviderDraft, "id" | "name">, now = Date.now()): string {
  const given = draft.id.trim();
  if (given) return given;
  const slug = draft.name.trim().toLowerCase().replace(/[^a-z0-9]+/g, "-").replace(/^-+|-+$/g, "");
  return `${slug || "provider"}-${now.toString(36)}`;
}

// Checks made before sending; the commands' own refusals come back by field
// through codexProviderErrorField.
export function checkCodexProvider(draft: CodexProviderDraft): Record<string, string> {
  const errors: Record<string, string> = {};
  if (!draft.name.trim()) errors.name = i18n.t("errors.nameRequired");
  if (draft.authJson) {
    try {
      JSON.parse(draft.authJson);
    } catch {
      // a session would refuse it when it writes the provider's Codex home;
      // the parser's own words are the engine's, in English
      errors.authJson = i18n.t("errors.authJsonInvalid");
    }
  }
  return errors;
}

// The record to send: the stored one's other members kept (custom models,
// creation time), the stored auth.json unless the user typed or cleared it.
export function codexProviderRecord(stored: CodexProvider | null, draft: CodexProviderDraft, id: string): Record<string, unknown> {
  const record: Record<string, unknown> = { ...(stored?.raw ?? {}), id, name: draft.name.trim(), isActive: stored?.isActive ?? false };
  const optional = (key: string, value: string | null | undefined) => {
    if (value && value.trim()) record[key] = value;
    else delete record[key];
  };
  optional("remark", draft.remark.trim());
  optional("configToml", draft.configToml);
  if (draft.clearAuth) delete record.authJson;
  else if (draft.authJson !== null && draft.authJson.trim() !== "") record.authJson = draft.authJson.trim();
  return record;
}

export function codexProviderErrorField(message: string): "id" | "name" | "authJson" | "configToml" | null {
  if (/^Codex provider with id .* already exists/.test(message)) return "id";
  if (/missing field `name`/.test(message)) return "name";
  if (/authJson/.test(message)) return "authJson";
  if (/configToml/.test(message)) return "configToml";
  return null;
}

export async function listCodexProviders(): Promise<CodexProvider[]> {
  return readCodexProviders(await invoke("vendor_get_codex_providers"));
}

export async function addCodexProvider(provider: Record<string, unknown>): Promise<void> {
  await invoke("vendor_add_codex_provider", { provider: unchecked<CodexProviderRecord>(provider) });
}

export async function updateCodexProvider(id: string, updates: Record<string, unknown>): Promise<void> {
  await invoke("vendor_update_codex_provider", { id, updates: unchecked<CodexProviderRecord>(updates) });
}

export async function deleteCodexProvider(id: string): Promise<void> {
  await invoke("vendor_delete_codex_provider", { id });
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

// Gemini CLI options. Values of variables whose name says they hold a
// credential stay in this store: the page shows their mask, and a value left
// as its mask is sent back as the stored one.
export const GEMINI_AUTH_MODES = ["login_google", "gemini_api_key", "vertex_adc", "vertex_service_account", "vertex_api_key", "custom"] as const;

export type GeminiSettings = CommandMap["vendor_get_gemini_settings"]["answer"];

// A variable given as anything but text is left out: shown as an empty one it
// would be saved back as one.
export function readGeminiSettings(answer: unknown): GeminiSettings {
  const settings = readGeminiVendorSettings(answer);
  const given = fieldsOf(fieldsOf(answer).env);
  return { ...settings, env: Object.fromEntries(Object.entries(settings.env).filter(([name]) => typeof given[name] === "string")) };
}

export const isSecretName = (name: string) => /KEY|TOKEN|SECRET|PASSWORD|CREDENTIAL/i.test(name);

export interface EnvRow {
  name: string;
  // what the input shows: the mask for a stored credential
  value: string;
  // the stored value behind a mask; never rendered
  stored: string | null;
}

export function envRows(env: Record<string, string>, mask: (value: string) => string): EnvRow[] {
  return Object.entries(env).map(([name, value]) =>
    isSecretName(name) && value !== "" ? { name, value: mask(value), stored: value } : { name, value, stored: null },
  );
}

// The variables to save: a row still showing its mask sends the stored value.
export function envOutgoing(rows: readonly EnvRow[], isMask: (text: string) => boolean): Record<string, string> {
  const env: Record<string, string> = {};
  for (const row of rows) {
    if (!row.name.trim()) continue;
    env[row.name.trim()] = row.stored !== null && isMask(row.value) ? row.stored : row.value;
  }
  return env;
}

export const geminiAvailable = () => isAvailable("vendor_get_gemini_settings");

export async function loadGeminiSettings(): Promise<GeminiSettings> {
  return readGeminiSettings(await invoke("vendor_get_gemini_settings"));
}

export async function saveGeminiSettings(settings: GeminiSettings): Promise<void> {
  await invoke("vendor_save_gemini_settings", { settings });
}

export interface PreflightCheck {
  id: string;
  label: string;
  pass: boolean;
  message: string;
}

export async function geminiPreflight(): Promise<PreflightCheck[]> {
  const r = asRecord(await invoke("vendor_gemini_preflight"));
  return asArray(r.checks).map((item) => {
    const c = asRecord(item);
    return { id: asText(c.id) ?? "", label: asText(c.label) ?? "", pass: c.status === "pass", message: asText(c.message) ?? "" };
  });
}

// ---- Claude providers: added, removed, ordered; a service's models; the
// configuration Claude Code runs with now; "always thinking" ----

export const LOCAL_CLAUDE_PROVIDER_ID = "__local_settings_json__";

export interface ClaudeProviderDraft {
  name: string;
  baseUrl: string;
  key: string;
  model: string;
}

// The new provider's record: its endpoint, key and model as Claude Code's
// environment; an id from the name that no stored provider has.
export function newClaudeProvider(draft: ClaudeProviderDraft, taken: readonly string[], now = Date.now()): Record<string, unknown> {
  const env: Record<string, string> = {};
  if (draft.baseUrl.trim()) env.ANTHROPIC_BASE_URL = draft.baseUrl.trim();
  if (draft.key.trim()) env.ANTHROPIC_AUTH_TOKEN = draft.key.trim();
  if (draft.model.trim()) env.ANTHROPIC_MODEL = draft.model.trim();
  const slug = draft.name.trim().toLowerCase().replace(/[^a-z0-9]+/g, "-").replace(/^-+|-+$/g, "") || "provider";
  let id = slug;
  for (let n = 2; taken.includes(id) || id === LOCAL_CLAUDE_PROVIDER_ID; n++) id = `${slug}-${n}`;
  return { id, name: draft.name.trim(), isActive: false, createdAt: now, settingsConfig: { env } };
}

export async function addClaudeProvider(provider: Record<string, unknown>): Promise<void> {
  await invoke("vendor_add_claude_provider", { provider: unchecked<ClaudeProviderRecord>(provider) });
}

export async function deleteClaudeProvider(id: string): Promise<void> {
  await invoke("vendor_delete_claude_provider", { id });
}

// The stored providers' ids with the one at `index` moved by `step`; the
// local entry is never among them and always stays first.
export function movedOrder(ids: readonly string[], index: number, step: -1 | 1): string[] {
  const next = [...ids];
  const to = index + step;
  if (index < 0 || index >= next.length || to < 0 || to >= next.length) return next;
  [next[index], next[to]] = [next[to]!, next[index]!];
  return next;
}

export async function reorderClaudeProviders(orderedIds: string[]): Promise<void> {
  await invoke("vendor_reorder_claude_providers", { orderedIds });
}

export async function fetchClaudeModels(baseUrl: string, apiKey: string): Promise<{ models: string[]; endpoint: string }> {
  const r = asRecord(await invoke("vendor_fetch_claude_models", { baseUrl, apiKey }));
  return { models: asArray(r.models).filter((m): m is string => typeof m === "string"), endpoint: asText(r.endpoint) ?? "" };
}

export interface ClaudeCurrentConfig {
  baseUrl: string;
  authType: string;
  // for the mask only; never rendered
  apiKey: string;
  providerId: string | null;
  providerName: string | null;
}

export async function currentClaudeConfig(): Promise<ClaudeCurrentConfig> {
  const r = asRecord(await invoke("vendor_get_current_claude_config"));
  return {
    baseUrl: asText(r.baseUrl) ?? "",
    authType: asText(r.authType) ?? "none",
    apiKey: asText(r.apiKey) ?? "",
    providerId: asText(r.providerId),
    providerName: asText(r.providerName),
  };
}

export async function claudeAlwaysThinking(): Promise<boolean> {
  return (await invoke("vendor_get_claude_always_thinking_enabled")) === true;
}

export async function setClaudeAlwaysThinking(enabled: boolean): Promise<void> {
  await invoke("vendor_set_claude_always_thinking_enabled", { enabled });
}
