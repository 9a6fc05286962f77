// What the composer's picker offers: after "/" the slash commands, prompts and
// skills that fit the conversation's agent, after "@" the workspace's files.
// The text rules (where a trigger starts, what a pick inserts) are pure so
// the composer and a drop from the file tree insert the same reference.
import { asArray, asRecord, asText } from "../answers";
import { invoke, isAvailable } from "../../native";
import type { Engine } from "./reducer";

export type PickerKind = "command" | "prompt" | "skill" | "file";

export interface PickerEntry {
  kind: PickerKind;
  // What the list shows and the filter matches.
  label: string;
  description: string | null;
  // What replaces the typed trigger.
  insert: string;
}

export interface Trigger {
  char: "/" | "@";
  // Index of the trigger character in the text.
  start: number;
  query: string;
}

// The trigger the caret sits in: "/" only at the start of the message (where
// the agents read a command), "@" at the start of a word.
export function triggerAt(text: string, caret: number): Trigger | null {
  const before = text.slice(0, caret);
  // A file query may hold slashes ("@src/ma").
  const file = before.search(/@[^\s@]*$/);
  if (file >= 0 && (file === 0 || /\s/.test(before[file - 1]!))) return { char: "@", start: file, query: before.slice(file + 1) };
  const slash = before.search(/\/[^\s/@]*$/);
  if (slash < 0 || before.slice(0, slash).trim() !== "") return null;
  return { char: "/", start: slash, query: before.slice(slash + 1) };
}

// The reference a file gets in a message; a path with blanks is quoted.
export function fileReference(path: string): string {
  const clean = path.replace(/^\.\//, "");
  return /[\s"]/.test(clean) ? `@"${clean.replace(/"/g, '\\"')}"` : `@${clean}`;
}

// Replaces the trigger with the pick and a blank; answers the new text and
// the caret, after the blank so the finished word offers nothing again.
export function applyPick(text: string, trigger: Trigger, caret: number, insert: string): { text: string; caret: number } {
  const after = text.slice(caret);
  const spaced = after.startsWith(" ") ? insert : `${insert} `;
  const next = text.slice(0, trigger.start) + spaced + after;
  return { text: next, caret: trigger.start + insert.length + 1 };
}

// Inserts a reference at the caret, with blanks so it stays a word of its own.
export function insertReference(text: string, caretStart: number, caretEnd: number, reference: string): { text: string; caret: number } {
  const before = text.slice(0, caretStart);
  const after = text.slice(caretEnd);
  const lead = before === "" || /\s$/.test(before) ? "" : " ";
  const trail = after.startsWith(" ") ? "" : " ";
  const piece = `${lead}${reference}${trail}`;
  return { text: before + piece + after, caret: before.length + lead.length + reference.length + 1 };
}

const LIMIT = 50;

// Prefix matches first, then matches anywhere; case is ignored.
export function filterEntries(entries: readonly PickerEntry[], query: string, limit = LIMIT): PickerEntry[] {
  const q = query.toLowerCase();
  if (!q) return entries.slice(0, limit);
  const starts: PickerEntry[] = [];
  const inside: PickerEntry[] = [];
  for (const e of entries) {
    const label = e.label.toLowerCase();
    // A file matches by its name as well as by its whole path.
    const name = e.kind === "file" ? label.slice(label.lastIndexOf("/") + 1) : label;
    if (label.startsWith(q) || name.startsWith(q)) starts.push(e);
    else if (label.includes(q)) inside.push(e);
    if (starts.length >= limit) break;
  }
  return [...starts, ...inside].slice(0, limit);
}

// ---- loading ----

function named(answer: unknown, kind: PickerKind, insert: (name: string) => string): PickerEntry[] {
  return asArray(answer).flatMap((item) => {
    const r = asRecord(item);
    const name = asText(r.name);
    if (!name) return [];
    return [{ kind, label: `/${name}`, description: asText(r.description), insert: insert(name) }];
  });
}

// Each source fails alone: a missing one leaves the others listed.
async function attempt(read: () => Promise<PickerEntry[]>): Promise<PickerEntry[]> {
  try {
    return await read();
  } catch {
    return [];
  }
}

export async function loadResourceEntries(workspaceId: string, engine: Engine): Promise<PickerEntry[]> {
  const reads: Promise<PickerEntry[]>[] = [];
  if (engine === "claude" && isAvailable("claude_commands_list"))
    reads.push(attempt(async () => named(await invoke("claude_commands_list", { workspaceId }), "command", (n) => `/${n}`)));
  if (engine === "opencode" && isAvailable("opencode_commands_list"))
    reads.push(attempt(async () => named(await invoke("opencode_commands_list", {}), "command", (n) => `/${n}`)));
  // Custom prompts belong to the Codex home; Codex names them "prompts:".
  if (engine === "codex" && isAvailable("prompts_list"))
    reads.push(
      attempt(async () =>
        named(await invoke("prompts_list", { workspaceId }), "prompt", (n) => `/prompts:${n}`).map((e) => ({ ...e, label: `/prompts:${e.label.slice(1)}` })),
      ),
    );
  if (isAvailable("skills_list"))
    reads.push(
      attempt(async () => {
        const answer = await invoke("skills_list", { workspaceId, customSkillRoots: [] });
        // Either a list or the app-server's {skills: [...]}.
        const list = Array.isArray(answer) ? answer : asRecord(answer).skills;
        return named(list, "skill", (n) => (engine === "codex" ? `$${n}` : `/${n}`));
      }),
    );
  const all = (await Promise.all(reads)).flat();
  const seen = new Set<string>();
  return all.filter((e) => !seen.has(e.insert) && seen.add(e.insert));
}

export async function loadFileEntries(workspaceId: string): Promise<PickerEntry[]> {
  if (!isAvailable("list_workspace_files")) return [];
  const answer = await invoke("list_workspace_files", { workspaceId });
  return (answer?.files ?? []).map((path) => ({ kind: "file" as const, label: path, description: null, insert: fileReference(path) }));
}

// ---- a file dropped from the tree ----

export const WORKSPACE_PATH_TYPE = "application/x-tolvex-path";

// The workspace-relative path a drop from the file tree carries, when it is
// of this workspace; anything else is not a workspace file here.
export function droppedWorkspacePath(data: string, workspaceId: string): string | null {
  let value: unknown;
  try {
    value = JSON.parse(data);
  } catch {
    return null;
  }
  const r = asRecord(value);
  const path = asText(r.path);
  if (asText(r.workspaceId) !== workspaceId || !path) return null;
  return path;
}
