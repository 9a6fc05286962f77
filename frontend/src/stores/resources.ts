// The assistant's resources the settings edit: custom prompts (global and
// workspace scopes), agent definitions, skills and Claude slash commands
// (listed), and the organisation's configuration files.
import { create } from "zustand";
import { asArray, asRecord, asText } from "./answers";
import { invoke, isAvailable, type Answer } from "../native";
import { readListOr } from "../native/readers/fields.generated";
import { readAgentConfig } from "../native/readers/AgentConfig.generated";
import { readClaudeCommandEntry } from "../native/readers/ClaudeCommandEntry.generated";
import { readCustomPromptEntry } from "../native/readers/CustomPromptEntry.generated";
import { readOrgConfigFileResponse } from "../native/readers/OrgConfigFileResponse.generated";
import { readTextFileResponse } from "../native/readers/TextFileResponse.generated";

export interface PromptEntry {
  name: string;
  path: string;
  description: string | null;
  argumentHint: string | null;
  content: string;
  scope: "global" | "workspace";
}

export interface PromptDraft {
  name: string;
  description: string;
  argumentHint: string;
  content: string;
}

export function readPrompts(answer: unknown): PromptEntry[] {
  return readListOr(answer, readCustomPromptEntry, [])
    .map((p) => ({ ...p, scope: (p.scope === "workspace" ? "workspace" : "global") as PromptEntry["scope"] }))
    .filter((p) => p.path !== "");
}

// An empty optional text is sent as none, so the file carries no empty key.
function optional(text: string): string | null {
  const trimmed = text.trim();
  return trimmed === "" ? null : trimmed;
}

export function promptPayload(draft: PromptDraft) {
  return { name: draft.name.trim(), description: optional(draft.description), argumentHint: optional(draft.argumentHint), content: draft.content };
}

export interface NamedEntry {
  name: string;
  path: string;
  source: string;
  description: string | null;
}

// Skills come in the shape of whichever engine listed them (no record of ours).
function readNamed(answer: unknown): NamedEntry[] {
  return asArray(answer).map((item) => {
    const r = asRecord(item);
    return { name: asText(r.name) ?? "", path: asText(r.path) ?? "", source: asText(r.source) ?? "", description: asText(r.description) };
  });
}

function readCommands(answer: unknown): NamedEntry[] {
  return readListOr(answer, readClaudeCommandEntry, []).map(({ name, path, source, description }) => ({ name, path, source, description }));
}

export interface AgentDefinition {
  id: string;
  name: string;
  prompt: string | null;
}

function readAgents(answer: unknown): AgentDefinition[] {
  return readListOr(answer, readAgentConfig, []).map(({ id, name, prompt }) => ({ id, name, prompt }));
}

interface ResourcesState {
  prompts: PromptEntry[] | null;
  agents: AgentDefinition[] | null;
  skills: NamedEntry[] | null;
  commands: NamedEntry[] | null;
  errors: Partial<Record<"prompts" | "agents" | "skills" | "commands", string>>;
}

export const useResources = create<ResourcesState>(() => ({ prompts: null, agents: null, skills: null, commands: null, errors: {} }));

export const promptsAvailable = () => isAvailable("prompts_list");
export const agentDefinitionsAvailable = () => isAvailable("agent_list");
export const skillsAvailable = () => isAvailable("skills_list");
export const slashCommandsAvailable = () => isAvailable("claude_commands_list");
export const orgConfigAvailable = () => isAvailable("org_config_file_read");

async function load<K extends keyof Omit<ResourcesState, "errors">>(key: K, read: () => Promise<ResourcesState[K]>): Promise<void> {
  try {
    const value = await read();
    useResources.setState((s) => ({ [key]: value, errors: { ...s.errors, [key]: undefined } }) as Partial<ResourcesState>);
  } catch (e) {
    useResources.setState((s) => ({ errors: { ...s.errors, [key]: e instanceof Error ? e.message : String(e) } }));
  }
}

export function loadPrompts(workspaceId: string): Promise<void> {
  return load("prompts", async () => readPrompts(await invoke("prompts_list", { workspaceId })));
}

// Each change answers with the saved entry; the list is read again so both
// scopes show what is on disk. A refusal is thrown to the form that asked.
export async function createPrompt(workspaceId: string, scope: "global" | "workspace", draft: PromptDraft): Promise<void> {
  await invoke("prompts_create", { workspaceId, scope, ...promptPayload(draft) });
  await loadPrompts(workspaceId);
}

export async function updatePrompt(workspaceId: string, path: string, draft: PromptDraft): Promise<void> {
  await invoke("prompts_update", { workspaceId, path, ...promptPayload(draft) });
  await loadPrompts(workspaceId);
}

export async function deletePrompt(workspaceId: string, path: string): Promise<void> {
  await invoke("prompts_delete", { workspaceId, path });
  await loadPrompts(workspaceId);
}

export function loadAgents(): Promise<void> {
  return load("agents", async () => readAgents(await invoke("agent_list")));
}

export async function saveAgent(agent: AgentDefinition, isNew: boolean): Promise<void> {
  if (isNew) await invoke("agent_add", { agent: { id: agent.id.trim(), name: agent.name.trim(), prompt: agent.prompt } });
  else await invoke("agent_update", { id: agent.id, updates: { name: agent.name.trim(), prompt: agent.prompt } });
  await loadAgents();
}

export async function deleteAgent(id: string): Promise<void> {
  await invoke("agent_delete", { id });
  await loadAgents();
}

export function loadSkills(workspaceId: string, customSkillRoots: string[]): Promise<void> {
  return load("skills", async () => {
    const answer = await invoke("skills_list", { workspaceId, customSkillRoots });
    // Either a list or {skills: [...]} (the Codex fallback's shape).
    return readNamed(Array.isArray(answer) ? answer : asRecord(answer).skills);
  });
}

export function loadSlashCommands(workspaceId: string | null): Promise<void> {
  return load("commands", async () => readCommands(await invoke("claude_commands_list", { workspaceId })));
}

export type OrgConfigKind = "claude-md" | "claude-json";

export async function readOrgConfig(kind: OrgConfigKind): Promise<{ exists: boolean; content: string }> {
  return readOrgConfigFileResponse(await invoke("org_config_file_read", { kind }));
}

export async function writeOrgConfig(kind: OrgConfigKind, content: string): Promise<void> {
  await invoke("org_config_file_write", { kind, content });
}

// The agents' instruction and configuration files: AGENTS.md and CLAUDE.md of
// a workspace or of the global home, and Codex's global config.toml.
export type AgentFile = "workspace-agents" | "workspace-claude" | "global-agents" | "global-claude" | "global-config";
export const AGENT_FILES: readonly AgentFile[] = ["workspace-agents", "workspace-claude", "global-agents", "global-claude", "global-config"];

function agentFileArgs(file: AgentFile, workspaceId: string | null) {
  const [scope, kind] = file.split("-") as ["workspace" | "global", "agents" | "claude" | "config"];
  return { scope, kind, workspaceId: scope === "workspace" ? workspaceId : null };
}

export const agentFilesAvailable = () => isAvailable("file_read");

export async function readAgentFile(file: AgentFile, workspaceId: string | null): Promise<{ exists: boolean; content: string; truncated: boolean }> {
  return readTextFileResponse(await invoke("file_read", agentFileArgs(file, workspaceId)));
}

export async function writeAgentFile(file: AgentFile, workspaceId: string | null, content: string): Promise<void> {
  await invoke("file_write", { ...agentFileArgs(file, workspaceId), content });
}

// ---- agents shared between installations, the agent in use, prompt scopes ----

export type AgentImportPreview = Answer<"agent_import_preview">;
export type AgentImportResult = Answer<"agent_import_apply">;
export type AgentImportStrategy = "skip" | "overwrite" | "duplicate";
export const AGENT_IMPORT_STRATEGIES: readonly AgentImportStrategy[] = ["skip", "overwrite", "duplicate"];

export const useSelectedAgent = create<{ id: string | null }>(() => ({ id: null }));

export async function loadSelectedAgent(): Promise<void> {
  const answer = await invoke("agent_get_selected");
  useSelectedAgent.setState({ id: answer.selectedAgentId });
}

// null: no agent in use.
export async function selectAgent(id: string | null): Promise<void> {
  const answer = await invoke("agent_set_selected", { agentId: id });
  useSelectedAgent.setState({ id: answer.agent?.id ?? null });
}

export async function exportAgents(agentIds: string[], path: string): Promise<void> {
  await invoke("agent_export", { agentIds, path: path.trim() });
}

export function previewAgentImport(path: string): Promise<AgentImportPreview> {
  return invoke("agent_import_preview", { path: path.trim() });
}

export async function applyAgentImport(preview: AgentImportPreview, strategy: AgentImportStrategy): Promise<AgentImportResult> {
  const result = await invoke("agent_import_apply", { agents: preview.items.map((item) => item.data), strategy });
  await loadAgents();
  return result;
}

// Moves a prompt to the other scope; the list is read again.
export async function movePrompt(workspaceId: string, path: string, scope: "global" | "workspace"): Promise<void> {
  await invoke("prompts_move", { workspaceId, path, scope });
  await loadPrompts(workspaceId);
}

export async function promptFolders(workspaceId: string): Promise<{ global: string; workspace: string }> {
  const [global, workspace] = await Promise.all([invoke("prompts_global_dir", { workspaceId }), invoke("prompts_workspace_dir", { workspaceId })]);
  return { global, workspace };
}
