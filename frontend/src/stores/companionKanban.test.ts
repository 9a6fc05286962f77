import { describe, expect, it } from "vitest";
import { addCard, addColumn, cardsIn, emptyBoard, moveCard, readBoard, removeColumn, stateAfterTurn, type KanbanBoard } from "./companionKanban";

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
    expect(b.cards[0]!.conversation).toEqual({ tabId: "t1", engine: "codex", sessionId: "s1", worktree: false });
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

  it("follows the conversation's turns", () => {
    expect(stateAfterTurn("idle", "started")).toBe("running");
    expect(stateAfterTurn("running", "completed")).toBe("waiting");
    expect(stateAfterTurn("running", "failed")).toBe("error");
    expect(stateAfterTurn("done", "completed")).toBe("done");
    expect(stateAfterTurn("done", "started")).toBe("running");
  });
});
