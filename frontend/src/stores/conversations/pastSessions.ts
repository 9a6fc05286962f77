// A past session read back as the conversation view's items: Claude and
// Gemini transcripts (messages with roles and tool records), Codex threads
// (turns of app-server items) and shared sessions' snapshots.
import { readOnlyRefusal } from "./readOnly";
import { DECLINED_HERE, fileChangesOf, GEMINI_NO_FILE_TOOL, GEMINI_NO_SHELL, OPENCODE_REFUSED, statusOf, type DeferredImage, type ItemStatus, type ThreadItem } from "./reducer";

type Rec = Record<string, unknown>;
const rec = (v: unknown): Rec => (v && typeof v === "object" && !Array.isArray(v) ? (v as Rec) : {});
const str = (v: unknown): string => (typeof v === "string" ? v : "");
const list = (v: unknown): unknown[] => (Array.isArray(v) ? v : []);
const pretty = (v: unknown): string => (v === undefined || v === null ? "" : typeof v === "string" ? v : JSON.stringify(v, null, 2));

// The live view's kind of a tool by its name, by the words the native side
// sorts tool events with: a command, a change to files, or another tool.
function toolKind(name: string): "command" | "fileChange" | "tool" {
  const lower = name.trim().toLowerCase();
  if (/exec|bash|shell|terminal|command|stdin/.test(lower)) return "command";
  if (/apply|patch|write|edit|replace-/.test(lower)) return "fileChange";
  return "tool";
}

// Claude's answer to a tool it was not allowed to run in this mode (the
// native side's list of its words).
const REFUSED =
  /requested permissions? to|haven't granted|have not granted|permission to use .* (was )?denied|needs approval|requires approval|requires permission|permission denied|blocked\.? for security|allowed working directories|may only write to files/i;

// A command this program can carry out itself when Claude was refused it
// (one file or folder made or removed, as the native side reads it): the
// refusal became a question to the person, as a file change does.
const SINGLE_PATH_COMMAND = /^\s*(?:\S*\/)?(?:rm|rmdir|unlink|mkdir|touch)\s+\S/;
const SHELL_SYNTAX = /[;|&><`]|\$\(|\$\{/;
const askedAbout = (command: string) => SINGLE_PATH_COMMAND.test(command) && !SHELL_SYNTAX.test(command);


// What a Gemini tool answered, as its call's result: the saved chat keeps
// the model's whole function response ([{functionResponse: {response:
// {output}}}], the output framed for the model), not the text shown.
function geminiResultText(value: unknown): string | null {
  const texts = list(value).flatMap((part) => {
    const response = rec(rec(rec(part).functionResponse).response);
    const text = str(response.output) || str(response.error);
    return text ? [text.replace(/^\s*<untrusted_context>\n?/, "").replace(/\n?<\/untrusted_context>\s*$/, "")] : [];
  });
  return texts.length > 0 ? texts.join("\n") : null;
}

// Claude's and Gemini's loaded messages, told as the live view told them: a
// tool's call and its result are one card (the result's id is the call's
// with "-result"); a call Claude was refused is declined; a file change the
// person approved afterwards, which this program then wrote, is that change
// done, shown once with its diff.
export function itemsFromTranscript(answer: unknown, engine: "claude" | "gemini" | "opencode"): ThreadItem[] {
  const messages = list(rec(answer).messages ?? answer);
  const items: ThreadItem[] = [];
  const calls = new Map<string, number>(); // a tool call's id → its item's place
  const refusedChanges: number[] = []; // changes (and commands) refused, waiting for an approval
  const dropped = new Set<ThreadItem>(); // refusals a question took the place of
  messages.forEach((m, at) => {
    const message = rec(m);
    const id = str(message.id) || `h-${at}`;
    const kind = str(message.kind);
    const role = str(message.role);
    const text = str(message.text ?? message.content);
    if (kind === "reasoning") return void items.push({ kind: "reasoning", id, text, streaming: false });
    if (kind === "tool" || message.toolType || message.tool_type) {
      const tool = str(message.toolType ?? message.tool_type ?? message.title);
      const failed = str(message.status) === "failed";
      const inputValue = message.toolInput ?? message.tool_input;
      const input = rec(inputValue);
      const outputText = pretty(message.toolOutput ?? message.tool_output);
      if (tool === "result" || tool === "error") {
        const shownText = engine === "gemini" ? geminiResultText(message.toolOutput ?? message.tool_output) ?? text : text;
        const place = calls.get(id.replace(/-result$/, ""));
        const call = place === undefined ? undefined : items[place];
        if (call && (call.kind === "command" || call.kind === "fileChange" || call.kind === "tool")) {
          const refused = engine === "claude" && tool === "error" && REFUSED.test(text);
          // A refused change waits for the person's approval; a refused
          // command failed, and the live view said why.
          const asked = refused && (call.kind === "fileChange" || (call.kind === "command" && askedAbout(call.command)));
          const status = refused && call.kind === "fileChange" ? "declined" : tool === "error" ? "failed" : "completed";
          // Gemini's unknown tool is said by the page's notice below, not on the card.
          const unoffered =
            engine === "gemini" && tool === "error" && ((call.kind === "command" && GEMINI_NO_SHELL.test(text)) || (call.kind === "fileChange" && GEMINI_NO_FILE_TOOL.test(`${text}\n${shownText}`)));
          items[place!] = { ...call, output: unoffered ? "" : shownText || outputText, status } as ThreadItem;
          if (asked) refusedChanges.push(place!);
          const readOnly = engine === "claude" && tool === "error" ? readOnlyRefusal(text, call) : null;
          if (readOnly) items.push({ kind: "readOnly", id: `read-only-${call.id}`, ...readOnly, reason: text, itemId: call.id });
          if (refused && call.kind === "command")
            items.push({ kind: "blocked", id: `blocked-${call.id}`, what: "command", toolName: "", reason: text, suggestion: "", itemId: call.id, way: null });
          if (engine === "gemini" && call.kind === "command" && tool === "error" && GEMINI_NO_SHELL.test(text))
            items.push({ kind: "notice", id: `${call.id}-notice`, level: "warning", text: "", textKey: "geminiShellNotOffered" });
          if (engine === "gemini" && call.kind === "fileChange" && tool === "error" && GEMINI_NO_FILE_TOOL.test(`${text}\n${shownText}`))
            items.push({ kind: "notice", id: `${call.id}-notice`, level: "warning", text: "", textKey: "geminiChangeNotOffered" });
          return;
        }
        return void items.push({ kind: "tool", id, name: str(message.title) || tool, input: "", output: text || outputText, status: tool === "error" ? "failed" : "completed" });
      }
      if (tool === "approval") {
        // The approval of a refused change: that change, done by this program.
        const path = str(input.path);
        const at = refusedChanges.findIndex((p) => {
          const change = items[p];
          return change?.kind === "fileChange" && change.changes.some((c) => c.path === path || c.path.endsWith(`/${path}`));
        });
        // A refused command asked about is answered in its turn's order; so
        // is a declined change, whose answer names no file.
        const next = refusedChanges.findIndex((p) => items[p]?.kind === "command" || (!path && DECLINED_HERE.test(text)));
        const which = at >= 0 ? at : next;
        if (which >= 0) {
          const place = refusedChanges.splice(which, 1)[0]!;
          const asked = items[place] as Extract<ThreadItem, { kind: "fileChange" | "command" }>;
          const declined = failed && DECLINED_HERE.test(text);
          // As the live view showed it: the person's answer on the card, and
          // no word of the refusal that the question took the place of.
          const notice = items.find((i) => i.kind === "blocked" && i.itemId === asked.id);
          if (notice) dropped.add(notice);
          items[place] = { ...asked, output: declined ? "" : text, status: declined ? "declined" : failed ? "failed" : "completed" } as ThreadItem;
          return;
        }
      }
      const live = toolKind(tool);
      if (live === "command") {
        items.push({ kind: "command", id, command: str(input.command) || str(message.title) || text, cwd: "", output: outputText, status: failed ? "failed" : "completed", exitCode: null });
      } else if (live === "fileChange" && fileChangesOf({ input: inputValue }).length > 0) {
        items.push({ kind: "fileChange", id, changes: fileChangesOf({ input: inputValue }), output: outputText, status: failed ? "failed" : "completed" });
      } else {
        items.push({ kind: "tool", id, name: str(message.title) || tool, input: pretty(inputValue), output: outputText || text, status: failed ? "failed" : "completed" });
      }
      calls.set(id, items.length - 1);
      return;
    }
    if (role !== "user") {
      if (text) items.push({ kind: "agent", id, text, streaming: false, engine });
      return;
    }
    // Most messages carry no images: no lists made and filtered for them.
    const images = message.images === undefined ? [] : list(message.images).filter((i): i is string => typeof i === "string");
    const deferred = message.deferredImages === undefined ? [] : list(message.deferredImages).flatMap((d): DeferredImage[] => {
      const locator = rec(rec(d).locator);
      return typeof locator.sessionId === "string" && typeof locator.lineIndex === "number"
        ? [{ locator, mediaType: str(rec(d).mediaType), size: typeof rec(d).estimatedByteSize === "number" ? (rec(d).estimatedByteSize as number) : 0 }]
        : [];
    });
    items.push(deferred.length > 0 ? { kind: "user", id, text, images, deferred } : { kind: "user", id, text, images });
  });
  return dropped.size > 0 ? items.filter((i) => !dropped.has(i)) : items;
}

// A stored item's outcome as the thread kept it; nothing of a stored thread
// is still running.
function storedStatus(value: unknown): Exclude<ItemStatus, "running"> {
  const status = statusOf(value, "completed");
  return status === "running" ? "completed" : status;
}

// A Codex thread read back: its turns' items.
export function itemsFromCodexThread(answer: unknown): ThreadItem[] {
  const root = rec(answer);
  const thread = rec(rec(root.result).thread ?? root.thread);
  const items: ThreadItem[] = [];
  for (const turn of list(thread.turns)) {
    for (const raw of list(rec(turn).items)) {
      const item = rec(raw);
      const id = str(item.id) || `c-${items.length}`;
      switch (str(item.type)) {
        case "userMessage": {
          const text = list(item.content)
            .map((c) => str(rec(c).text))
            .filter(Boolean)
            .join("\n");
          items.push({ kind: "user", id, text, images: [] });
          break;
        }
        case "agentMessage":
          items.push({ kind: "agent", id, text: str(item.text), streaming: false, engine: "codex" });
          break;
        case "reasoning":
          items.push({ kind: "reasoning", id, text: [...list(item.summary), ...list(item.content)].map(str).join("\n"), streaming: false });
          break;
        case "commandExecution":
          // A command the sandbox stopped is "failed" in the thread, as it was live.
          items.push({ kind: "command", id, command: str(item.command), cwd: str(item.cwd), output: str(item.aggregatedOutput), status: storedStatus(item.status), exitCode: typeof item.exitCode === "number" ? item.exitCode : null });
          break;
        case "fileChange":
          items.push({
            kind: "fileChange",
            id,
            changes: list(item.changes).map((c) => ({ path: str(rec(c).path), kind: str(rec(rec(c).kind).type) || "update", diff: str(rec(c).diff) })),
            output: "",
            status: storedStatus(item.status),
          });
          break;
        case "enteredReviewMode":
        case "exitedReviewMode":
          items.push({ kind: "review", id, phase: item.type === "enteredReviewMode" ? "entered" : "exited", text: str(item.review) });
          break;
        default:
          break;
      }
    }
  }
  return items;
}

// The turn a Codex thread read back is still running (its last, in
// progress), else null: a page opened during a turn shows it running.
export function runningCodexTurn(answer: unknown): string | null {
  const root = rec(answer);
  const turns = list(rec(rec(root.result).thread ?? root.thread).turns);
  const last = rec(turns[turns.length - 1]);
  return str(last.status) === "inProgress" && str(last.id) ? str(last.id) : null;
}

// A shared session's latest snapshot: the conversation items as the page
// that held it stored them ({kind: "message", role, text} and the like).
export function itemsFromSharedSnapshot(answer: unknown): { title: string | null; engine: string | null; items: ThreadItem[] } {
  const root = rec(answer);
  const items: ThreadItem[] = [];
  list(root.items).forEach((raw, at) => {
    const item = rec(raw);
    const id = str(item.id) || `s-${at}`;
    const text = str(item.text);
    const role = str(item.role);
    const engine = str(item.engine);
    if (str(item.kind) !== "message" || !text) return;
    if (role === "user") items.push({ kind: "user", id, text, images: [] });
    else items.push({ kind: "agent", id, text, streaming: false, engine: engine === "claude" || engine === "codex" ? engine : null });
  });
  return { title: str(root.title) || null, engine: str(root.selectedEngine) || null, items };
}

// An OpenCode session as `opencode export` gives it ({info, messages: [{info:
// {role}, parts}]}), told as the live view told it: the person's text, the
// agent's text and reasoning, and each tool call one card with its outcome
// (a call OpenCode's rules refused failed, as it did live). Text OpenCode
// added itself (a file's content it read for the person) is not shown.
export function itemsFromOpenCodeExport(answer: unknown): ThreadItem[] {
  const items: ThreadItem[] = [];
  list(rec(answer).messages).forEach((m, at) => {
    const message = rec(m);
    const role = str(rec(message.info).role);
    const messageId = str(rec(message.info).id) || `o-${at}`;
    const texts: string[] = [];
    const flushUser = () => {
      if (role === "user" && texts.length > 0) items.push({ kind: "user", id: messageId, text: texts.join("\n"), images: [] });
    };
    list(message.parts).forEach((p, n) => {
      const part = rec(p);
      const id = str(part.id) || `${messageId}-${n}`;
      const type = str(part.type);
      if (type === "text" && part.synthetic !== true && part.ignored !== true) {
        const text = str(part.text);
        if (!text.trim()) return;
        if (role === "user") texts.push(text);
        else items.push({ kind: "agent", id, text, streaming: false, engine: "opencode" });
      } else if (type === "reasoning" && role !== "user") {
        if (str(part.text).trim()) items.push({ kind: "reasoning", id, text: str(part.text), streaming: false });
      } else if (type === "tool") {
        const tool = str(part.tool);
        const state = rec(part.state);
        const status: ItemStatus = str(state.status) === "error" ? "failed" : "completed";
        const input = state.input;
        // Refused, where nobody was asked: no output of its own, and the
        // page's words for it, as the live view said them.
        const refused = status === "failed" && OPENCODE_REFUSED.test(str(state.error));
        const output = refused ? "" : str(state.output) || str(state.error);
        const kind = toolKind(tool);
        if (kind === "command") items.push({ kind: "command", id, command: str(rec(input).command) || str(state.title), cwd: "", output, status, exitCode: null });
        else if (kind === "fileChange") items.push({ kind: "fileChange", id, changes: fileChangesOf({ input }), output, status });
        // OpenCode's "invalid" is its answer to a call it would not make: nothing ran.
        else items.push({ kind: "tool", id, name: tool, input: pretty(input), output, status: tool === "invalid" ? "failed" : status });
        if (refused && kind !== "tool")
          items.push({ kind: "notice", id: `${id}-notice`, level: "warning", text: "", textKey: kind === "fileChange" ? "openCodeRefusedChange" : "openCodeRefused" });
      }
    });
    flushUser();
  });
  return items;
}

// The commands the person declined in a Codex thread: the thread Codex
// resumes holds no item for them, its session file keeps each call and the
// refusal Codex answered the model with. Each is placed after the user
// message it followed (counted from 0), as the live view showed it.
export interface DeclinedCommand {
  afterUser: number;
  item: ThreadItem;
}

const CODEX_REFUSED = /rejected by user/i;

export function declinedCodexCommands(answer: unknown): DeclinedCommand[] {
  const calls = new Map<string, { command: string; afterUser: number }>();
  const out: DeclinedCommand[] = [];
  let users = -1;
  for (const raw of list(rec(answer).entries)) {
    const entry = rec(raw);
    const payload = rec(entry.payload);
    if (str(entry.type) === "event_msg" && str(payload.type) === "item_completed" && str(rec(payload.item).type) === "UserMessage") users++;
    if (str(entry.type) !== "response_item") continue;
    const type = str(payload.type);
    if (type === "function_call" && toolKind(str(payload.name)) === "command") {
      let args: Rec = {};
      try {
        args = rec(JSON.parse(str(payload.arguments)));
      } catch {
        // Not JSON: the call's text is its command.
      }
      const command = str(args.cmd) || str(args.command) || list(args.command).map(str).join(" ") || str(payload.arguments);
      calls.set(str(payload.call_id), { command, afterUser: users });
    } else if (type === "function_call_output") {
      const call = calls.get(str(payload.call_id));
      const output = typeof payload.output === "string" ? payload.output : str(rec(payload.output).content);
      if (!call || !CODEX_REFUSED.test(output)) continue;
      out.push({ afterUser: call.afterUser, item: { kind: "command", id: str(payload.call_id), command: call.command, cwd: "", output: "", status: "declined", exitCode: null } });
    }
  }
  return out;
}

// The thread's items with the declined commands in their places: after the
// user message they followed and what came before the answer to it.
export function withDeclinedCommands(items: ThreadItem[], declined: DeclinedCommand[]): ThreadItem[] {
  if (declined.length === 0) return items;
  const have = new Set(items.map((i) => i.id));
  const out: ThreadItem[] = [];
  let users = -1;
  const flush = (before: number) => {
    for (const d of declined) if (d.afterUser === before && !have.has(d.item.id)) (out.push(d.item), have.add(d.item.id));
  };
  for (const item of items) {
    if (item.kind === "user") {
      flush(users);
      users++;
    } else if (item.kind === "agent") flush(users);
    out.push(item);
  }
  flush(users);
  return out;
}
