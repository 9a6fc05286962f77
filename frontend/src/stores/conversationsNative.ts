// The native commands the conversations use, with the shapes they are called
// with. The generated command map does not list these yet; until it does,
// names it lacks go straight to the bridge (the daemon serves every one of
// them), and each call site stays typed here, so the switch to `invoke` is
// this file alone.
import { bridge, CommandError, errorText, invoke, NotAvailableError } from "../native";
import { COMMAND_INFO, type CommandName } from "../native/commands.generated";

export interface ConversationCommands {
  engine_send_message: {
    workspaceId: string;
    text: string;
    engine: string;
    threadId?: string | null;
    model?: string | null;
    effort?: string | null;
    accessMode?: string | null;
    images?: string[] | null;
    continueSession?: boolean;
    sessionId?: string | null;
  };
  engine_interrupt_turn: { workspaceId: string; turnId: string; engine?: string | null };
  engine_interrupt: { workspaceId: string };
  start_thread: { workspaceId: string };
  resume_thread: { workspaceId: string; threadId: string };
  send_user_message: {
    workspaceId: string;
    threadId: string;
    text: string;
    model?: string | null;
    effort?: string | null;
    accessMode?: string | null;
    images?: string[] | null;
    collaborationMode?: unknown;
  };
  turn_interrupt: { workspaceId: string; threadId: string; turnId: string };
  respond_to_server_request: { workspaceId: string; requestId: string | number; result: unknown; threadId?: string | null; turnId?: string | null };
  list_workspace_sessions: { workspaceId: string; query?: { keyword?: string | null; engine?: string | null; status?: string | null; folderId?: string | null } | null; cursor?: string | null; limit?: number | null };
  archive_workspace_sessions: { workspaceId: string; sessionIds: string[] };
  unarchive_workspace_sessions: { workspaceId: string; sessionIds: string[] };
  delete_workspace_sessions: { workspaceId: string; sessionIds: string[] };
  list_thread_titles: { workspaceId: string };
  set_thread_title: { workspaceId: string; threadId: string; title: string };
  load_claude_session: { workspacePath: string; sessionId: string };
  load_gemini_session: { workspacePath: string; sessionId: string };
  fork_claude_session: { workspacePath: string; sessionId: string };
  fork_thread: { workspaceId: string; threadId: string };
}

export type ConversationCommand = keyof ConversationCommands;

export async function call(command: ConversationCommand, params: ConversationCommands[ConversationCommand]): Promise<unknown> {
  if (command in COMMAND_INFO) return (invoke as (c: CommandName, p: unknown) => Promise<unknown>)(command as CommandName, params);
  const ipc = bridge();
  if (!ipc) throw new NotAvailableError(command);
  try {
    return await ipc.invoke(command, params);
  } catch (error) {
    throw new CommandError(command, errorText(error));
  }
}

// Typed by command: call("engine_send_message", {...}).
export const native = call as <K extends ConversationCommand>(command: K, params: ConversationCommands[K]) => Promise<unknown>;
