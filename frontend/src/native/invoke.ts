// invoke(): the one way to call a native command, typed by the generated
// command map. In a browser only the names the daemon serves are called; the
// others fail here with NotAvailableError and never reach the daemon.
import { bridge, transport, type FilePreviewArgs } from "./bridge";
import { COMMAND_INFO, PLUGIN_COMMANDS, type CommandMap, type CommandName } from "./commands.generated";
import { takeEarly } from "./early";

export type Params<K extends CommandName> = CommandMap[K]["params"];
export type Answer<K extends CommandName> = CommandMap[K]["answer"];

// A command's own error text, with the command it came from.
export class CommandError extends Error {
  constructor(
    readonly command: string,
    message: string,
  ) {
    super(message);
    this.name = "CommandError";
  }
}

export class NotAvailableError extends CommandError {
  constructor(command: string) {
    super(command, `${command} is not available here`);
    this.name = "NotAvailableError";
  }
}

// Whether the command can be called from this page: every command in the
// window, only the daemon's in a browser.
export function isAvailable(command: CommandName): boolean {
  const kind = transport();
  if (kind === "none") return false;
  if (kind === "web") return COMMAND_INFO[command]?.daemon === true;
  return true;
}

function textOf(error: unknown): string {
  if (typeof error === "string") return error;
  if (error instanceof Error) return error.message;
  if (error && typeof error === "object" && "message" in error) return String((error as { message: unknown }).message);
  try {
    return JSON.stringify(error);
  } catch {
    return String(error);
  }
}

type EmptyParams<K extends CommandName> = Record<string, never> extends Params<K> ? [params?: Params<K>] : [params: Params<K>];

export async function invoke<K extends CommandName>(command: K, ...rest: EmptyParams<K>): Promise<Answer<K>> {
  const ipc = bridge();
  if (!ipc || !isAvailable(command)) throw new NotAvailableError(command);
  const args = rest[0] ?? {};
  try {
    return (await (takeEarly(command, args) ?? ipc.invoke(command, args))) as Answer<K>;
  } catch (error) {
    throw new CommandError(command, textOf(error));
  }
}

// One command bound to its name, for a store to offer as an action of its
// feature: `export const listNotes = command("list_notes")`.
export function command<K extends CommandName>(name: K): (...rest: EmptyParams<K>) => Promise<Answer<K>> {
  return (...rest) => invoke(name, ...rest);
}

export type PluginCommand = (typeof PLUGIN_COMMANDS)[number];

// The shell's own "plugin:" commands (dialogs, opener, windows). The web
// bridge answers them itself.
export async function invokePlugin<T = unknown>(command: string, args: Record<string, unknown> = {}): Promise<T> {
  const ipc = bridge();
  if (!ipc) throw new NotAvailableError(command);
  try {
    return (await ipc.invoke(command, args)) as T;
  } catch (error) {
    throw new CommandError(command, textOf(error));
  }
}

export function errorText(error: unknown): string {
  return textOf(error);
}

// A previewed file's bytes (a PDF for its viewer, an image in a browser): the
// window reads the checked file under its asset scheme, a browser through the
// web service's preview route. Both check the path as resolve_file_preview_handle does.
export async function readFilePreview(args: FilePreviewArgs): Promise<ArrayBuffer> {
  const ipc = bridge();
  if (transport() === "web") {
    if (!ipc?.readFilePreview) throw new NotAvailableError("resolve_file_preview_handle");
    try {
      return await ipc.readFilePreview(args);
    } catch (error) {
      throw new CommandError("resolve_file_preview_handle", textOf(error));
    }
  }
  const handle = await invoke("resolve_file_preview_handle", args);
  const response = await fetch(`asset://localhost/${encodeURIComponent(handle.absolutePath)}`);
  if (!response.ok) throw new CommandError("resolve_file_preview_handle", `HTTP ${response.status}`);
  return response.arrayBuffer();
}
