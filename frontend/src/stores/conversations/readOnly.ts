// Claude's words when its Read only mode (Claude's plan mode) kept a tool from
// running, read as what it kept from happening: a change to a file (which
// one), a command (which one) or another tool. Claude words these for the
// model ("Cannot write to … while in plan mode.", "… so Bash was not run …
// switch to another permission mode."); the page says them in the person's
// words and keeps Claude's behind a disclosure.
import type { ThreadItem } from "./thread";

export interface ReadOnlyRefusal {
  what: "write" | "command" | "other";
  target: string;
}

const IN_PLAN_MODE = /\bwhile in plan mode\b/i;
// The refusal of a tool whose safety check does not run in plan mode.
const NOT_RUN = /\b(\w+) was not run\b[\s\S]*\bpermission mode\b/i;
const PATH = /^\s*Cannot (?:write to|edit|create|modify|delete|remove|change) (.+?) while in plan mode/i;
const COMMAND_TOOL = /^(bash|shell|powershell)$/i;

// `tool`: the card of the call that was refused, when the page has one.
export function readOnlyRefusal(text: string, tool: ThreadItem | undefined): ReadOnlyRefusal | null {
  const notRun = NOT_RUN.exec(text);
  if (!IN_PLAN_MODE.test(text) && !notRun) return null;
  const path = PATH.exec(text)?.[1]?.trim() ?? "";
  if (tool?.kind === "command") return { what: "command", target: tool.command };
  if (tool?.kind === "fileChange") return { what: "write", target: path || (tool.changes[0]?.path ?? "") };
  if (path) return { what: "write", target: path };
  if (notRun && COMMAND_TOOL.test(notRun[1]!)) return { what: "command", target: "" };
  return { what: "other", target: tool?.kind === "tool" ? tool.name : (notRun?.[1] ?? "") };
}
