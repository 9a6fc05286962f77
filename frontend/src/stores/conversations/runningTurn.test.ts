import { describe, expect, it } from "vitest";
import type { RunningTurn } from "../../native/commands.generated";
import { emptyView, type ThreadItem } from "./reducer";
import { withRunningTurn } from "./runningTurn";

const user = (id: string, text: string): ThreadItem => ({ kind: "user", id, text, images: [] });
const agent = (id: string, text: string): ThreadItem => ({ kind: "agent", id, text, streaming: false, engine: "gemini" });

const turn: RunningTurn = {
  engine: "gemini",
  turnId: "gemini-turn-1",
  threadId: "gemini:s1",
  sessionId: "s1",
  prompt: "say a long answer",
  messages: [
    { method: "thread/started", params: { threadId: "gemini:s1", sessionId: "s1", engine: "gemini" } },
    { method: "turn/started", params: { threadId: "gemini:s1", turnId: "gemini-turn-1" } },
    { method: "item/agentMessage/delta", params: { threadId: "gemini:s1", itemId: "seg-1", delta: "The whole reply so far." } },
  ],
};

const texts = (items: ThreadItem[]) => items.map((i) => `${i.kind}:${"text" in i ? i.text : ""}`);

describe("a turn still running as the conversation opens", () => {
  it.each([
    [
      "the transcript holds its message and part of the reply: the reply is served whole, once",
      [user("u1", "first"), agent("a1", "First answer."), user("u2", "say a long answer"), agent("a2", "The whole")],
      ["user:first", "agent:First answer.", "user:say a long answer", "agent:The whole reply so far."],
    ],
    [
      "the transcript does not hold its message yet: it is added before the reply",
      [user("u1", "first"), agent("a1", "First answer.")],
      ["user:first", "agent:First answer.", "user:say a long answer", "agent:The whole reply so far."],
    ],
    [
      "an earlier message of the same words is not taken for it when a later one is there",
      [user("u1", "say a long answer"), agent("a1", "Old."), user("u2", "say a long answer")],
      ["user:say a long answer", "agent:Old.", "user:say a long answer", "agent:The whole reply so far."],
    ],
  ])("%s", (_name, loaded, shown) => {
    // What arrived live while the transcript was read is in what the turn serves again.
    const live = { ...emptyView(["gemini:s1"]), sessionId: "s1", items: [agent("seg-1", " so far.")] };
    const view = withRunningTurn(live, loaded, turn, "gemini");
    expect(texts(view.items)).toEqual(shown);
    expect(view.status).toBe("running");
    expect(view.turnId).toBe("gemini-turn-1");
  });
});
