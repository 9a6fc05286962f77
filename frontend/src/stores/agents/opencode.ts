// OpenCode's own services beside its conversations: its agents, the export,
// import and share of a session, its usage figures and status, its MCP
// servers and providers, and the queries to its language servers. Every one
// runs the `opencode` program on this machine, so none is served to a
// browser, nor to a window in remote mode, whose workspaces are the daemon's:
// the controls show only where `openCodeAvailable()` says so.
import { create } from "zustand";
import { asArray, asRecord, asText } from "../answers";
import { errorText, invoke as invokeNative, isAvailable, type CommandMap, type CommandName, type Params } from "../../native";
import { readListOr } from "../../native/readers/fields.generated";
import { readOpenCodeAgentEntry } from "../../native/readers/OpenCodeAgentEntry.generated";
import { readOpenCodeProviderHealth } from "../../native/readers/OpenCodeProviderHealth.generated";
import { readOpenCodeProviderOption } from "../../native/readers/OpenCodeProviderOption.generated";
import { readOpenCodeStatusSnapshot } from "../../native/readers/OpenCodeStatusSnapshot.generated";
import { useSettings } from "../settings";

// OpenCode keeps its sessions in one SQLite file; two of its programs
// starting at once (the page asks several things together, and a fresh
// database is set up by the first) may find it locked. Such a failure is
// asked again a little later, a few times, before it is shown.
const LOCK_RETRIES = 3;
const LOCK_PAUSE_MS = 700;
async function invoke<K extends CommandName>(command: K, params: Params<K>, pause = LOCK_PAUSE_MS): Promise<unknown> {
  for (let attempt = 0; ; attempt++) {
    try {
      return await (invokeNative as (command: K, params: Params<K>) => Promise<unknown>)(command, params);
    } catch (error) {
      if (attempt >= LOCK_RETRIES || !/database is locked/i.test(errorText(error))) throw error;
      await new Promise((resolve) => setTimeout(resolve, pause * (attempt + 1)));
    }
  }
}

export const openCodeAvailable = () => isAvailable("opencode_agents_list") && useSettings.getState().settings?.backendMode !== "remote";

// ---- agents, picked per conversation ----

export type OpenCodeAgent = CommandMap["opencode_agents_list"]["answer"][number];

// An agent without a name cannot be picked.
export function readAgents(answer: unknown): OpenCodeAgent[] {
  return readListOr(answer, readOpenCodeAgentEntry, []).filter((a) => a.id !== "");
}

interface AgentChoiceState {
  agents: OpenCodeAgent[] | null;
  agentsError: string | null;
  // conversation key → the agent its next turns use (absent: OpenCode's default)
  chosen: Record<string, string>;
}

export const useOpenCodeAgents = create<AgentChoiceState>(() => ({ agents: null, agentsError: null, chosen: {} }));

let agentsLoading: Promise<void> | null = null;
export function loadOpenCodeAgents(refresh = false): Promise<void> {
  if (agentsLoading && !refresh) return agentsLoading;
  agentsLoading = invoke("opencode_agents_list", { refresh })
    .then(
      (answer) => useOpenCodeAgents.setState({ agents: readAgents(answer), agentsError: null }),
      (error: unknown) => useOpenCodeAgents.setState({ agentsError: error instanceof Error ? error.message : String(error) }),
    )
    .finally(() => {
      agentsLoading = null;
    });
  return agentsLoading;
}

export function chooseOpenCodeAgent(conversationKey: string, agent: string | null): void {
  useOpenCodeAgents.setState((s) => {
    const chosen = { ...s.chosen };
    if (agent) chosen[conversationKey] = agent;
    else delete chosen[conversationKey];
    return { chosen };
  });
}

// The agent a turn of this conversation asks for, or null for OpenCode's own.
export function openCodeAgentOf(conversationKey: string): string | null {
  return useOpenCodeAgents.getState().chosen[conversationKey] ?? null;
}

// ---- sessions: export, import, share ----

// A conversation's OpenCode session: its thread "opencode:ses_…" or the id
// the turn reported.
export function openCodeSessionOf(threadId: string | null, sessionId: string | null): string | null {
  if (threadId?.startsWith("opencode:")) {
    const id = threadId.slice("opencode:".length).trim();
    if (id) return id;
  }
  return sessionId?.startsWith("ses_") ? sessionId : null;
}

export async function exportOpenCodeSession(workspaceId: string, sessionId: string, outputPath: string | null): Promise<{ filePath: string }> {
  const r = asRecord(await invoke("opencode_export_session", { workspaceId, sessionId, outputPath: outputPath?.trim() || null }));
  return { filePath: asText(r.filePath) ?? "" };
}

export async function importOpenCodeSession(workspaceId: string, source: string): Promise<{ sessionId: string | null; output: string }> {
  const r = asRecord(await invoke("opencode_import_session", { workspaceId, source }));
  return { sessionId: asText(r.sessionId), output: asText(r.output) ?? "" };
}

export async function shareOpenCodeSession(workspaceId: string, sessionId: string): Promise<string> {
  return asText(asRecord(await invoke("opencode_share_session", { workspaceId, sessionId })).url) ?? "";
}

// ---- stats and status ----

export async function openCodeStats(workspaceId: string, days: number | null): Promise<string> {
  return asText(await invoke("opencode_stats", days === null ? { workspaceId } : { workspaceId, days })) ?? "";
}

export interface ProviderHealth {
  provider: string;
  connected: boolean;
  credentialCount: number;
  authenticatedProviders: string[];
  error: string | null;
}

// A provider left unnamed shows as "unknown".
export function readHealth(answer: unknown): ProviderHealth {
  const { provider, connected, credentialCount, authenticatedProviders, error } = readOpenCodeProviderHealth(answer);
  return { provider: provider || "unknown", connected, credentialCount, authenticatedProviders, error };
}

export interface McpServer {
  name: string;
  enabled: boolean;
  status: string | null;
  permissionHint: string | null;
}

export interface StatusSnapshot {
  sessionId: string | null;
  model: string | null;
  agent: string | null;
  provider: string | null;
  health: ProviderHealth;
  mcpEnabled: boolean;
  mcpServers: McpServer[];
  mcpRaw: string;
}

export function readSnapshot(answer: unknown): StatusSnapshot {
  const { sessionId, model, agent, provider, providerHealth, mcpEnabled, mcpServers, mcpRaw } = readOpenCodeStatusSnapshot(answer);
  return { sessionId, model, agent, provider, health: readHealth(providerHealth), mcpEnabled, mcpServers, mcpRaw };
}

export async function openCodeStatus(workspaceId: string, model: string | null): Promise<StatusSnapshot> {
  return readSnapshot(await invoke("opencode_status_snapshot", { workspaceId, model }));
}

export async function toggleOpenCodeMcp(workspaceId: string, change: { serverName: string; enabled: boolean } | { globalEnabled: boolean }): Promise<void> {
  await invoke("opencode_mcp_toggle", { workspaceId, ...change });
}

// ---- providers ----

export interface ProviderOption {
  id: string;
  label: string;
  description: string | null;
  category: string;
  recommended: boolean;
}

// A provider without an id cannot be connected; one without a label shows by its id.
export function readCatalog(answer: unknown): ProviderOption[] {
  return readListOr(answer, readOpenCodeProviderOption, [])
    .filter((o) => o.id !== "")
    .map(({ id, label, description, category, recommended }) => ({ id, label: label || id, description, category, recommended }));
}

export async function openCodeProviders(workspaceId: string): Promise<ProviderOption[]> {
  return readCatalog(await invoke("opencode_provider_catalog", { workspaceId }));
}

export async function openCodeProviderHealth(workspaceId: string, provider: string | null): Promise<ProviderHealth> {
  return readHealth(await invoke("opencode_provider_health", { workspaceId, provider }));
}

export async function connectOpenCodeProvider(workspaceId: string, providerId: string | null): Promise<void> {
  await invoke("opencode_provider_connect", { workspaceId, providerId });
}

// ---- language servers ----

// Whether the editor's OpenCode panel is open, per workspace: it stays open
// from one file to the next.
export const useOpenCodeLspPanel = create<{ open: Record<string, boolean> }>(() => ({ open: {} }));
export function setOpenCodeLspPanel(workspaceId: string, open: boolean): void {
  useOpenCodeLspPanel.setState((s) => ({ open: { ...s.open, [workspaceId]: open } }));
}

export type LspQuery = "diagnostics" | "documentSymbols" | "symbols" | "definition" | "references";

export interface LspPosition {
  line: number; // from 0
  character: number; // from 0
}

export interface LspItem {
  label: string;
  detail: string | null;
  file: string | null; // absolute, when the answer names one
  line: number | null; // from 0
  character: number | null;
}

// What OpenCode's answer says: the items it holds, and whether any language
// server took the file at all (a diagnostics answer names each file one
// handled; none named means no server for that kind of file).
export interface LspAnswer {
  items: LspItem[];
  noServer: boolean;
  raw: string | null;
}

const SEVERITIES: Record<number, string> = { 1: "error", 2: "warning", 3: "information", 4: "hint" };
const SYMBOL_KINDS: Record<number, string> = {
  1: "file", 2: "module", 3: "namespace", 4: "package", 5: "class", 6: "method", 7: "property", 8: "field", 9: "constructor",
  10: "enum", 11: "interface", 12: "function", 13: "variable", 14: "constant", 15: "string", 16: "number", 17: "boolean",
  18: "array", 19: "object", 20: "key", 21: "null", 22: "enumMember", 23: "struct", 24: "event", 25: "operator", 26: "typeParameter",
};

function startOf(range: unknown): { line: number | null; character: number | null } {
  const start = asRecord(asRecord(range).start);
  return {
    line: typeof start.line === "number" ? start.line : null,
    character: typeof start.character === "number" ? start.character : null,
  };
}

function fileOfUri(uri: string | null): string | null {
  if (!uri) return null;
  if (!uri.startsWith("file://")) return uri;
  try {
    return decodeURIComponent(uri.slice("file://".length));
  } catch {
    return uri.slice("file://".length);
  }
}

// Symbols (a document's, possibly nested, or the workspace's) and locations.
function symbolItems(list: unknown[], depth = 0): LspItem[] {
  const out: LspItem[] = [];
  for (const entry of list) {
    const r = asRecord(entry);
    const location = asRecord(r.location);
    const range = r.selectionRange ?? r.range ?? location.range ?? r.targetSelectionRange ?? r.targetRange;
    const name = asText(r.name);
    const file = fileOfUri(asText(location.uri) ?? asText(r.uri) ?? asText(r.targetUri));
    const kind = typeof r.kind === "number" ? (SYMBOL_KINDS[r.kind] ?? null) : null;
    const at = startOf(range);
    out.push({
      label: `${"  ".repeat(depth)}${name ?? file ?? "?"}`,
      detail: kind,
      file,
      ...at,
    });
    if (Array.isArray(r.children)) out.push(...symbolItems(r.children, depth + 1));
  }
  return out;
}

export function readLspAnswer(query: LspQuery, answer: unknown): LspAnswer {
  const result = asRecord(answer).result;
  const raw = asText(asRecord(result).raw);
  if (raw !== null) return { items: [], noServer: false, raw: raw || null };
  if (query === "diagnostics") {
    const files = asRecord(result);
    const names = Object.keys(files);
    const items: LspItem[] = [];
    for (const name of names)
      for (const d of asArray(files[name])) {
        const r = asRecord(d);
        const severity = typeof r.severity === "number" ? (SEVERITIES[r.severity] ?? null) : null;
        items.push({ label: asText(r.message) ?? "", detail: [severity, asText(r.source), asText(r.code) ?? (typeof r.code === "number" ? String(r.code) : null)].filter(Boolean).join(" · ") || null, file: name, ...startOf(r.range) });
      }
    return { items, noServer: names.length === 0, raw: null };
  }
  const list = Array.isArray(result) ? result : result && typeof result === "object" ? [result] : [];
  return { items: symbolItems(list), noServer: false, raw: null };
}

// The URI OpenCode's document and position queries take.
export function fileUri(root: string, path: string): string {
  const full = path.startsWith("/") ? path : `${root.replace(/\/+$/, "")}/${path}`;
  return `file://${full.split("/").map(encodeURIComponent).join("/")}`;
}

export async function openCodeLsp(
  workspaceId: string,
  query: LspQuery,
  target: { root: string; path: string; position?: LspPosition; text?: string },
): Promise<LspAnswer> {
  const uri = fileUri(target.root, target.path);
  const at = target.position ?? { line: 0, character: 0 };
  let answer: unknown;
  if (query === "diagnostics") answer = await invoke("opencode_lsp_diagnostics", { workspaceId, filePath: target.path });
  else if (query === "documentSymbols") answer = await invoke("opencode_lsp_document_symbols", { workspaceId, fileUri: uri });
  else if (query === "symbols") answer = await invoke("opencode_lsp_symbols", { workspaceId, query: target.text ?? "" });
  else if (query === "definition") answer = await invoke("opencode_lsp_definition", { workspaceId, fileUri: uri, line: at.line, character: at.character });
  else answer = await invoke("opencode_lsp_references", { workspaceId, fileUri: uri, line: at.line, character: at.character, includeDeclaration: true });
  return readLspAnswer(query, answer);
}

// An OpenCode without a query of that name fails with its own help text.
export function isMissingQuery(error: string): boolean {
  return /^opencode debug lsp (definition|references) failed: /.test(error);
}
