// Items: a native item's start, updates and end as the view's item, and the
// deltas that stream into agents' answers, reasoning, outputs and plans.
import { DECLINED_HERE, echoedRequest, fileChangesOf, GEMINI_NO_FILE_TOOL, GEMINI_NO_SHELL, list, OPENCODE_REFUSED, num, pretty, rec, statusOf, str, textOfContent, turnIdOf, type Handler, type Handlers } from "./draft";
import type { Engine, ItemStatus, ThreadItem } from "./thread";
import { readOnlyRefusal } from "./readOnly";

// A native item as the view's item; null for kinds the view does not show.
function itemFrom(raw: unknown, done: boolean, engine: Engine | null): ThreadItem | null {
  const item = rec(raw);
  const id = str(item.id);
  if (!id) return null;
  const fallback: ItemStatus = done ? "completed" : "running";
  switch (str(item.type)) {
    case "userMessage": {
      const { text, images } = textOfContent(item.content);
      return { kind: "user", id, text, images };
    }
    case "agentMessage":
      return { kind: "agent", id, text: str(item.text), streaming: !done, engine };
    case "reasoning": {
      const text = [...list(item.summary), ...list(item.content)].map(str).filter(Boolean).join("\n") || str(item.text);
      return { kind: "reasoning", id, text, streaming: !done };
    }
    case "commandExecution": {
      const args = rec(item.arguments ?? item.input);
      return {
        kind: "command",
        id,
        command: str(item.command) || str(args.command) || str(args.cmd),
        cwd: str(item.cwd),
        output: str(item.aggregatedOutput ?? item.output),
        status: statusOf(item.status, fallback),
        exitCode: num(item.exitCode),
      };
    }
    case "fileChange":
      return { kind: "fileChange", id, changes: fileChangesOf(item), output: str(item.output), status: statusOf(item.status, fallback) };
    case "plan":
      return { kind: "plan", id, text: str(item.text), steps: [] };
    case "enteredReviewMode":
    case "exitedReviewMode":
      return { kind: "review", id, phase: item.type === "enteredReviewMode" ? "entered" : "exited", text: str(item.review) };
    case "mcpToolCall":
    case "dynamicToolCall":
    case "webSearch":
    case "imageView":
    case "toolCall": {
      // The native side names every CLI engine's own tools as Claude's
      // ("claude"); only Claude's are told so.
      const server = str(item.server) === "claude" && engine !== null && engine !== "claude" ? "" : str(item.server);
      const tool = str(item.tool ?? item.name ?? item.query ?? item.type);
      const name = [server, tool].filter(Boolean).join(" · ");
      // OpenCode's "invalid" is its answer to a call it would not make (a
      // tool its rules took away): nothing ran.
      const refused = engine === "opencode" && tool === "invalid" && done;
      return {
        kind: "tool",
        id,
        name,
        input: pretty(item.arguments ?? item.input ?? item.query),
        output: pretty(item.result ?? item.output ?? item.error),
        status: refused ? "failed" : statusOf(item.status, fallback),
      };
    }
    default: {
      if (!item.type || str(item.type) === "contextCompaction") return null;
      return {
        kind: "tool",
        id,
        name: str(item.name ?? item.tool ?? item.type),
        input: pretty(item.arguments ?? item.input),
        output: pretty(item.output ?? item.result),
        status: statusOf(item.status, fallback),
      };
    }
  }
}

// A call the person declined here ends failed with this program's answer as
// its error; the card says "declined" instead, with no failure beside it.
function declinedHere(item: ThreadItem, raw: unknown, done: boolean): ThreadItem {
  if (!done || !("status" in item) || item.status !== "failed" || !DECLINED_HERE.test(str(rec(raw).error).trim())) return item;
  return { ...item, status: "declined", ...("output" in item ? { output: "" } : {}) } as ThreadItem;
}

const itemChanged: Handler = (draft, _m, params, method) => {
  const view = draft.view;
  const done = method === "item/completed";
  // Codex's own compaction item: its start and end are the compaction's.
  if (str(rec(params.item).type) === "contextCompaction") {
    if (!done && !view.compacting) {
      view.compacting = true;
      draft.notice("info", "", "compactingNow");
    } else if (done && view.compacting) {
      view.compacting = false;
      draft.notice("info", "", "compacted");
    }
    return;
  }
  const parsed = itemFrom(params.item, done, draft.engine);
  if (!parsed) return;
  const item = declinedHere(parsed, params.item, done);
  const before = draft.get(item.id);
  if (item.kind === "user") {
    if (before) return;
    // The page showed the message when it was sent; the echo takes its place.
    const sent = echoedRequest(item.text);
    const echo = draft.items.findIndex((i) => i.kind === "user" && i.pending && i.text.trim() === sent);
    if (echo >= 0) {
      const old = draft.items[echo]!;
      draft.put({ ...old, pending: false, nativeId: item.id } as ThreadItem);
      draft.alias(item.id, old.id);
      return;
    }
  }
  // Codex says a review's findings twice, as the review's end and as an
  // answer: the answer of the same text is left out.
  if (item.kind === "agent" && item.text && draft.items.some((i) => i.kind === "review" && i.phase === "exited" && i.text.trim() === item.text.trim())) return;
  if (item.kind === "review" && item.phase === "exited" && item.text.trim()) {
    const same = draft.items.filter((i) => i.kind === "agent" && i.text.trim() === item.text.trim()).map((i) => i.id);
    if (same.length > 0) draft.drop(same);
  }
  if (item.kind === "agent") {
    // Claude's reply before an approval is closed once the approved work
    // goes on, under the id it streamed with; a page opened meanwhile shows
    // that reply from the transcript under another id, just before.
    const last = draft.items[draft.items.length - 1];
    if (!before && done && draft.engine === "claude" && item.text.trim() && last?.kind === "agent" && !last.streaming && last.text.trim() === item.text.trim()) return;
    const live = before && before.kind === "agent" && !before.streaming && method === "item/started" ? draft.liveId(item.id) : item.id;
    const prev = draft.get(live);
    const streamed = prev && prev.kind === "agent" ? prev.text : "";
    // The streamed text is kept when the final one says the same: the
    // view's rows are cut from it, and a second copy of a long message
    // would stay alive beside them.
    const text = !item.text || item.text === streamed ? streamed : item.text;
    draft.put({ ...item, id: live, text });
    return;
  }
  if (before && (before.kind === "command" || before.kind === "fileChange") && item.kind === "tool") {
    // An end that no longer says what kind of tool it was (only its
    // call's id) ends the card its start made.
    draft.put({ ...before, status: item.status, output: item.output || before.output } as ThreadItem);
  } else if (before && before.kind === item.kind) {
    // Keep what streamed in when the final form leaves it out.
    const merged = { ...before, ...item } as ThreadItem;
    if ("output" in merged && "output" in before && !(item as { output: string }).output) (merged as { output: string }).output = before.output;
    if (merged.kind === "reasoning" && before.kind === "reasoning" && !merged.text) merged.text = before.text;
    if (merged.kind === "fileChange" && before.kind === "fileChange" && merged.changes.length === 0) merged.changes = before.changes;
    if (merged.kind === "command" && before.kind === "command" && !merged.command) merged.command = before.command;
    // A refusal already said the tool did not run; its end does not undo that.
    if ("status" in merged && "status" in before && before.status === "failed" && draft.items.some((i) => i.kind === "blocked" && i.itemId === before.id)) merged.status = "failed";
    draft.put(merged);
  } else draft.put(item);
  const shown = draft.get(item.id);
  // `opencode run` refuses what it would ask about and words it as if a
  // person had said no: nobody was asked, and the page says why instead.
  if (done && draft.engine === "opencode" && shown && "output" in shown && OPENCODE_REFUSED.test(`${str(params.error)}\n${shown.output}`)) {
    // Refused, the tool never ran: it has no output of its own (what is
    // there is the refusal, or the bare null of no result).
    if (shown.output) draft.put({ ...shown, output: "" } as ThreadItem);
    draft.notice("warning", "", shown.kind === "fileChange" ? "openCodeRefusedChange" : "openCodeRefused");
    return;
  }
  // Claude's Read only refusal is told in the person's words, not in red.
  const readOnly = done && draft.engine === "claude" && str(params.error) ? readOnlyRefusal(str(params.error), shown) : null;
  if (readOnly) return void draft.put({ kind: "readOnly", id: `read-only-${item.id}`, ...readOnly, reason: str(params.error), itemId: item.id });
  // Gemini is not given its shell (nor its file tools) below Full access:
  // the call fails as an unknown tool ("Tool "write_file" not found. Did
  // you mean …"), which says nothing of why and is no sentence for a
  // person. The page says why instead, and the card keeps no such note.
  const said = `${shown && "output" in shown ? shown.output : ""}\n${str(params.error)}`;
  const failed = done && draft.engine === "gemini" && shown && "status" in shown && shown.status === "failed";
  const why = !failed ? null : shown.kind === "command" && GEMINI_NO_SHELL.test(said) ? "geminiShellNotOffered" : shown.kind === "fileChange" && GEMINI_NO_FILE_TOOL.test(said) ? "geminiChangeNotOffered" : null;
  if (why) {
    if (shown && "output" in shown && shown.output) draft.put({ ...shown, output: "" } as ThreadItem);
    return void draft.notice("warning", "", why);
  }
  // A declined change or command says so on its card, and so does a file
  // change whose note (shown open, unlike a command's output) is the error
  // itself; no second word in red.
  const error = str(params.error).trim();
  const onCard = shown?.kind === "fileChange" && !!error && shown.output.includes(error);
  if (done && error && !onCard && !(shown && "status" in shown && shown.status === "declined")) draft.notice("error", str(params.error));
};

const reasoningDelta: Handler = (draft, _m, params) => {
  const id = draft.liveId(str(params.itemId) || "reasoning");
  const prev = draft.get(id);
  draft.put({ kind: "reasoning", id, text: (prev && prev.kind === "reasoning" ? prev.text : "") + str(params.delta), streaming: true });
};

const outputDelta: Handler = (draft, _m, params, method) => {
  const id = str(params.itemId);
  const prev = draft.get(id);
  if (prev && (prev.kind === "command" || prev.kind === "fileChange" || prev.kind === "tool")) draft.put({ ...prev, output: prev.output + str(params.delta) });
  else if (!prev && method.startsWith("item/commandExecution"))
    draft.put({ kind: "command", id, command: "", cwd: "", output: str(params.delta), status: "running", exitCode: null });
};

export const ITEM_EVENTS: Handlers = {
  "item/started": itemChanged,
  "item/updated": itemChanged,
  "item/completed": itemChanged,
  "item/agentMessage/delta": (draft, _m, params) => {
    const view = draft.view;
    const id = draft.liveId(str(params.itemId) || "agent");
    const prev = draft.get(id);
    const text = (prev && prev.kind === "agent" ? prev.text : "") + str(params.delta);
    draft.put({ kind: "agent", id, text, streaming: true, engine: draft.engine });
    if (view.status === "idle") view.status = "running";
  },
  "item/reasoning/textDelta": reasoningDelta,
  "item/reasoning/summaryTextDelta": reasoningDelta,
  "item/commandExecution/outputDelta": outputDelta,
  "item/fileChange/outputDelta": outputDelta,
  "item/plan/delta": (draft, _m, params) => {
    const id = str(params.itemId) || "plan";
    const prev = draft.get(id);
    draft.put({ kind: "plan", id, text: (prev && prev.kind === "plan" ? prev.text : "") + str(params.delta), steps: prev && prev.kind === "plan" ? prev.steps : [] });
  },
  "turn/plan/updated": (draft, m, params) => {
    const view = draft.view;
    const id = `plan-${turnIdOf(m) ?? view.turnId ?? "turn"}`;
    const steps = list(params.plan).map((s) => ({ step: str(rec(s).step), status: str(rec(s).status) }));
    draft.put({ kind: "plan", id, text: str(params.explanation), steps });
  },
};
