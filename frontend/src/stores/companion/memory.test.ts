import { describe, expect, it } from "vitest";
import { emptyView } from "../conversations/reducer";
import { captureMode, lastTurn } from "./memory";

describe("memory capture after a turn", () => {
  it("takes the last request with everything the agent said and thought after it", () => {
    const view = emptyView(["t"]);
    view.items = [
      { kind: "user", id: "u0", text: "earlier", images: [] },
      { kind: "agent", id: "a0", text: "earlier answer", streaming: false, engine: "codex" },
      { kind: "user", id: "u1", text: " Fix the login. ", images: [] },
      { kind: "reasoning", id: "r1", text: "The form posts to /auth.", streaming: false },
      { kind: "agent", id: "a1", text: "Looking.", streaming: false, engine: "codex" },
      { kind: "command", id: "c1", command: "grep", cwd: "/", output: "", status: "completed", exitCode: 0 },
      { kind: "agent", id: "a2", text: "Fixed it.", streaming: false, engine: "codex" },
    ];
    expect(lastTurn({ view })).toEqual({ request: "Fix the login.", answer: "Looking.\n\nFixed it.", thinking: "The form posts to /auth." });
    expect(lastTurn({ view: emptyView() })).toEqual({ request: null, answer: null, thinking: null });
    // The native side keeps any text as the mode; an unknown one reads as the default.
    expect([captureMode({ captureMode: "full" }), captureMode({ captureMode: "whatever" }), captureMode(null)]).toEqual(["full", "balanced", "balanced"]);
  });
});
