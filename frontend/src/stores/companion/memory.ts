// Project memory's automatic capture: when a turn ends, the page hands the
// turn to the memory store. The native side decides whether capture is on
// for the workspace (the global switch and the workspace's own override);
// the capture mode, which only the page reads, decides what of the turn is
// kept: the request, its answer, and the agent's thinking.
import { command, errorText, invoke, isAvailable } from "../../native";
import type { ProjectMemorySettings } from "../../native/commands.generated";
import { onTurnEnd, type Conversation } from "../conversations";
import { reportClientError } from "../diagnostics";
import { workspaceById } from "../workspaces";
import { displayName } from "../workspaces/tree";

export const CAPTURE_MODES = ["requests", "balanced", "full"] as const;
export type CaptureMode = (typeof CAPTURE_MODES)[number];

export function captureMode(settings: Pick<ProjectMemorySettings, "captureMode"> | null): CaptureMode {
  const mode = settings?.captureMode;
  return (CAPTURE_MODES as readonly string[]).includes(mode ?? "") ? (mode as CaptureMode) : "balanced";
}

export interface TurnHalves {
  request: string | null;
  answer: string | null;
  thinking: string | null;
}

// The last turn of a conversation: the user's message and what the agent
// said and thought after it.
export function lastTurn(c: Pick<Conversation, "view">): TurnHalves {
  const answer: string[] = [];
  const thinking: string[] = [];
  for (let i = c.view.items.length - 1; i >= 0; i--) {
    const item = c.view.items[i]!;
    if (item.kind === "user") return { request: item.text.trim() || null, answer: answer.reverse().join("\n\n") || null, thinking: thinking.reverse().join("\n\n") || null };
    if (item.kind === "agent" && item.text.trim()) answer.push(item.text.trim());
    if (item.kind === "reasoning" && item.text.trim()) thinking.push(item.text.trim());
  }
  return { request: null, answer: answer.reverse().join("\n\n") || null, thinking: thinking.reverse().join("\n\n") || null };
}

let settings: ProjectMemorySettings | null = null;
let settingsRead: Promise<ProjectMemorySettings | null> | null = null;

// The memory settings as last read or saved; the panel saves through here.
export function memorySettings(): Promise<ProjectMemorySettings | null> {
  if (settings) return Promise.resolve(settings);
  settingsRead ??= invoke("project_memory_get_settings", {}).then(
    (read) => (settings = read),
    () => null,
  );
  return settingsRead.finally(() => (settingsRead = null));
}

export async function saveMemorySettings(next: ProjectMemorySettings): Promise<ProjectMemorySettings> {
  settings = await invoke("project_memory_update_settings", { settings: next });
  return settings;
}

export async function captureTurn(c: Conversation, turnId: string): Promise<string | null> {
  if (!c.threadId) return null;
  const turn = lastTurn(c);
  if (!turn.request) return null;
  const mode = captureMode(await memorySettings());
  const ws = workspaceById(c.workspaceId);
  const common = {
    workspaceId: c.workspaceId,
    threadId: c.threadId,
    turnId,
    workspaceName: ws ? displayName(ws) : null,
    workspacePath: c.workspacePath,
    engine: c.engine,
  };
  // Null: capture is off for this workspace, or the text was noise.
  const captured = await invoke("project_memory_capture_auto", { input: { ...common, text: turn.request } });
  if (!captured) return null;
  if (mode !== "requests" && turn.answer) {
    // Joins the record of the same turn.
    await invoke("project_memory_create", {
      input: {
        ...common,
        kind: "conversation",
        recordKind: "conversation_turn",
        assistantResponse: turn.answer,
        assistantThinkingSummary: mode === "full" ? turn.thinking : null,
        source: "conversation_turn",
      },
    });
  }
  return captured.id;
}

let stop: (() => void) | null = null;

// Started once by the window.
export function followMemory(): () => void {
  if (!isAvailable("project_memory_capture_auto")) return () => {};
  stop ??= onTurnEnd((c, turnId) => {
    if (c.view.lastTurnFailed) return;
    captureTurn(c, turnId).catch((e) => reportClientError("memory.capture", { message: errorText(e) }));
  });
  return () => {
    stop?.();
    stop = null;
  };
}

// Project memory items, their settings and diagnostics.
export const projectMemoryList = command("project_memory_list");
export const projectMemoryDiagnostics = command("project_memory_diagnostics");
export const projectMemoryReconcile = command("project_memory_reconcile");
export const projectMemoryGet = command("project_memory_get");
export const projectMemoryDelete = command("project_memory_delete");
export const projectMemoryUpdate = command("project_memory_update");
export const projectMemoryCreate = command("project_memory_create");
export const projectMemoryListAvailable = () => isAvailable("project_memory_list");
export const projectMemoryReconcileAvailable = () => isAvailable("project_memory_reconcile");
export const projectMemoryGetSettingsAvailable = () => isAvailable("project_memory_get_settings");
export const projectMemoryGetAvailable = () => isAvailable("project_memory_get");
