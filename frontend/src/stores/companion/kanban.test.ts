import { describe, expect, it } from "vitest";
import {
  addCard,
  addColumn,
  cardsIn,
  CONVERSATION_WIDTH,
  emptyBoard,
  followConversation,
  followOnBoard,
  moveCard,
  readBoard,
  readConversationWidth,
  removeColumn,
  stateAfterTurn,
  updateCard,
  worktreeBranch,
  type ConversationSeen,
  type KanbanBoard,
} from "./kanban";

function board(...ids: [string, string][]): KanbanBoard {
  let b = emptyBoard();
  for (const [id, col] of ids) b = addCard(b, { id, title: id, description: "", columnId: col }, 1);
  return b;
}

const order = (b: KanbanBoard, col: string) => cardsIn(b, col).map((c) => c.id);

describe("the kanban board", () => {
  it("reads what was stored, keeping cards whose column is gone and dropping what cannot be a card", () => {
    const b = readBoard({
      columns: [{ id: "a", title: "A" }, { id: "a" }, { title: "no id" }, { id: "b", title: 3 }],
      cards: [
        { id: "1", columnId: "b", title: "one", state: "running", conversation: { tabId: "t1", engine: "codex", sessionId: "s1" } },
        { id: "2", columnId: "gone", title: "two", state: "bogus", conversation: { engine: "claude" } },
        { id: "1", columnId: "a", title: "duplicate" },
        "not a card",
        { title: "no id" },
      ],
    });
    expect(b.columns).toEqual([{ id: "a", title: "A" }, { id: "b", title: null }]);
    expect(b.cards.map((c) => [c.id, c.columnId, c.title, c.state])).toEqual([
      ["1", "b", "one", "running"],
      ["2", "a", "two", "idle"],
    ]);
    expect(b.cards[0]!.conversation).toEqual({ tabId: "t1", engine: "codex", sessionId: "s1", worktree: false, workspaceId: null });
    expect(b.cards[1]!.conversation).toBeNull();
  });

  it.each([null, "text", 4, {}, { columns: [], cards: null }])("starts from the default columns for %j", (value) => {
    expect(readBoard(value)).toEqual(emptyBoard());
  });

  it("moves cards within and across columns to the position asked for", () => {
    let b = board(["x", "todo"], ["y", "todo"], ["z", "todo"], ["w", "doing"]);
    b = moveCard(b, "z", "todo", 0, 2);
    expect(order(b, "todo")).toEqual(["z", "x", "y"]);
    b = moveCard(b, "x", "doing", 0, 2);
    expect(order(b, "doing")).toEqual(["x", "w"]);
    b = moveCard(b, "y", "doing", 9, 2);
    expect(order(b, "doing")).toEqual(["x", "w", "y"]);
    expect(order(b, "todo")).toEqual(["z"]);
    // An unknown column or card changes nothing.
    expect(moveCard(b, "z", "nowhere", 0, 3)).toBe(b);
    expect(moveCard(b, "nobody", "todo", 0, 3)).toBe(b);
  });

  it("puts a removed column's cards in the first column and never removes the last", () => {
    let b = addColumn(board(["x", "doing"], ["y", "done"]), "review", "Review");
    b = moveCard(b, "y", "review", 0, 2);
    b = removeColumn(b, "review");
    expect(b.columns.map((c) => c.id)).toEqual(["todo", "doing", "done"]);
    expect(order(b, "todo")).toEqual(["y"]);
    let one: KanbanBoard = { columns: [{ id: "only", title: null }], cards: [] };
    one = removeColumn(one, "only");
    expect(one.columns).toHaveLength(1);
  });

  it("follows its conversation's turns and learns the session it reopens by", () => {
    const started = updateCard(board(["c", "doing"]), "c", { conversation: { tabId: "t", engine: "claude", sessionId: null, worktree: false, workspaceId: null } }, 2)
      .cards[0]!;
    const seen: ConversationSeen = { status: "idle", turnsEnded: 0, lastTurnFailed: false, waitingForAnswer: false, sessionId: null };
    const cases: [Partial<typeof seen>, string | null, string | null][] = [
      [{ status: "running" }, "running", null],
      [{ status: "running", sessionId: "s1" }, "running", "s1"],
      [{ status: "running", waitingForAnswer: true }, "waiting", null],
      [{ turnsEnded: 1 }, "done", null],
      [{ turnsEnded: 1, lastTurnFailed: true }, "error", null],
      // Nothing ran yet: the card keeps its state.
      [{}, null, null],
    ];
    for (const [change, state, session] of cases) {
      const next = followConversation(started, { ...seen, ...change });
      expect(next?.state ?? null, JSON.stringify(change)).toBe(state);
      if (next) expect(next.conversation?.sessionId).toBe(session);
    }
    // A session once learnt is kept, and a card without a conversation learns nothing.
    const known = { ...started, conversation: { ...started.conversation!, sessionId: "s1" }, state: "done" as const };
    expect(followConversation(known, { ...seen, turnsEnded: 1, sessionId: "s2" })).toBeNull();
    expect(followConversation({ ...started, conversation: null }, { ...seen, status: "running" })).toBeNull();
    expect(stateAfterTurn("started")).toBe("running");
  });

  it("moves a card on to Done as its conversation's turn ends well, and only then", () => {
    const conv = { tabId: "t", engine: "claude", sessionId: null, worktree: false, workspaceId: null };
    const seen: ConversationSeen = { status: "idle", turnsEnded: 1, lastTurnFailed: false, waitingForAnswer: false, sessionId: "s1" };
    const running = (col: string, b = board(["c", col])) => updateCard(b, "c", { state: "running", conversation: conv }, 2);
    const custom = addColumn(running("doing"), "review", "Review");
    const cases: [string, KanbanBoard, Partial<ConversationSeen>, string, string][] = [
      ["a finished turn", running("doing"), {}, "done", "done"],
      ["a failed turn stays to be looked at", running("doing"), { lastTurnFailed: true }, "doing", "error"],
      ["a turn still running", running("doing"), { status: "running", turnsEnded: 0 }, "doing", "running"],
      ["a card the person put in another column", running("todo"), {}, "todo", "done"],
      ["a board with a column of its own after Done", custom, {}, "done", "done"],
      ["a board without Done: its last column", { ...running("doing"), columns: [{ id: "todo", title: null }, { id: "doing", title: null }, { id: "ship", title: "Ship" }] }, {}, "ship", "done"],
    ];
    for (const [what, b, change, column, state] of cases) {
      const next = followOnBoard(b, "c", { ...seen, ...change }, 3) ?? b;
      const card = next.cards.find((x) => x.id === "c")!;
      expect([card.columnId, card.state], what).toEqual([column, state]);
    }
    // Once done, a card moved back by hand stays there.
    const done = followOnBoard(running("doing"), "c", seen, 3)!;
    const back = moveCard(done, "c", "doing", 0, 4);
    expect(followOnBoard(back, "c", seen, 5)).toBeNull();
  });

  it("reads the card's worktree workspace back", () => {
    const b = readBoard({ cards: [{ id: "1", conversation: { tabId: "t", worktree: true, workspaceId: "wt-1" } }, { id: "2", conversation: { tabId: "u", workspaceId: 7 } }] });
    expect(b.cards.map((c) => c.conversation?.workspaceId)).toEqual(["wt-1", null]);
  });

  it.each([
    ["Fix the login page", "kanban/fix-the-login-page"],
    ["  Ünïcode: café ", "kanban/unicode-cafe"],
    ["修复", "kanban/card-1"],
    ["a".repeat(60), `kanban/${"a".repeat(40)}`],
  ])("names the worktree branch of %j", (title, branch) => {
    expect(worktreeBranch(title, "card-1")).toBe(branch);
  });

  it.each([
    [undefined, CONVERSATION_WIDTH.initial],
    ["600", CONVERSATION_WIDTH.initial],
    [Number.NaN, CONVERSATION_WIDTH.initial],
    [10, CONVERSATION_WIDTH.min],
    [99999, CONVERSATION_WIDTH.max],
    [640.4, 640],
  ])("keeps a stored conversation width %j as %j", (value, width) => {
    expect(readConversationWidth(value)).toBe(width);
  });
});
