// The workspace's companion tools (project map, memory, notes, kanban, the
// browser dock, chat, mail): which tab kind shows each, which command it
// needs, and opening one as a workspace tab. Most need the desktop window; a
// browser offers only those its daemon serves.
import { isAvailable, type CommandName } from "../../native";
import { registerStrings, type TextKey } from "../../i18n";
import { strings } from "./strings";
import { openTab } from "../ui";

export type CompanionToolKind = "project-map" | "memory" | "notes" | "kanban" | "canvas" | "browser" | "chat" | "mail";

export interface CompanionTool {
  kind: CompanionToolKind;
  // Key of its label in the "companion" texts.
  label: TextKey<"companion">;
  // The command the tool cannot work without; none means it works anywhere.
  needs: CommandName | null;
}

export const COMPANION_TOOLS: readonly CompanionTool[] = [
  { kind: "project-map", label: "projectMap", needs: "project_map_relationship_scan" },
  { kind: "memory", label: "memory", needs: "project_memory_list" },
  { kind: "notes", label: "notes", needs: "note_card_list" },
  { kind: "kanban", label: "kanban", needs: null },
  { kind: "canvas", label: "canvas", needs: "project_canvas_read_file" },
  { kind: "browser", label: "browser", needs: "create_browser_agent_session" },
  { kind: "chat", label: "chat", needs: "vantiro_chat_stream" },
  { kind: "mail", label: "mail", needs: "list_email_mail_sessions" },
];

export function toolAvailable(tool: CompanionTool): boolean {
  return tool.needs === null || isAvailable(tool.needs);
}

export function toolTabId(kind: CompanionToolKind): string {
  return `tool:${kind}`;
}

export function openCompanionTool(workspaceId: string, kind: CompanionToolKind, title: string): void {
  openTab(workspaceId, { id: toolTabId(kind), kind, title });
}

registerStrings("companion", strings);
