// A Claude, Gemini or OpenCode turn of the conversation still running as the
// page opens it (a reload, another page): the native side serves what the
// turn has sent so far, and the conversation shows it running, with its Stop
// and its whole reply, instead of the part its transcript held when read.
import { invoke, isAvailable } from "../../native";
import type { RunningTurn } from "../../native/commands.generated";
import { readRunningTurn } from "../../native/readers/RunningTurn.generated";
import type { Conversation } from "./record";
import { applyEvents, type Engine, type ThreadItem, type ThreadView } from "./reducer";

export async function runningTurnOf(c: Conversation): Promise<RunningTurn | null> {
  if (c.engine === "codex" || !isAvailable("list_running_turns")) return null;
  const answer = await invoke("list_running_turns", { workspaceId: c.workspaceId }).catch(() => null);
  if (!Array.isArray(answer)) return null;
  const session = c.view.sessionId;
  const turns = answer.map(readRunningTurn).filter((t) => t.engine === c.engine && ((!!session && t.sessionId === session) || (!!t.threadId && c.view.threadIds.includes(t.threadId))));
  return turns.at(-1) ?? null;
}

// The loaded transcript up to the running turn's message (what it holds of
// the turn after it is served again whole), that message added where the
// transcript does not have it yet, and the turn's notifications on top.
export function withRunningTurn(view: ThreadView, loaded: ThreadItem[], turn: RunningTurn, engine: Engine): ThreadView {
  const prompt = turn.prompt.trim();
  let at = -1;
  loaded.forEach((item, i) => {
    if (item.kind !== "user") return;
    const text = item.text.trim();
    if (text && prompt && (text === prompt || text.includes(prompt) || prompt.includes(text))) at = i;
  });
  const items: ThreadItem[] = at >= 0 ? loaded.slice(0, at + 1) : [...loaded, { kind: "user", id: `running-${turn.turnId}`, text: turn.prompt, images: [] }];
  const replayed = applyEvents({ ...view, items, status: "running", turnId: turn.turnId }, turn.messages, engine);
  return { ...replayed, status: replayed.status === "idle" ? "running" : replayed.status, turnId: replayed.turnId ?? turn.turnId };
}
