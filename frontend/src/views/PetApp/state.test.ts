import { describe, expect, it } from "vitest";
import { petAfter, START } from "./state";

const ev = (method: string, threadId = "t1") => ({ method, params: { threadId } });

describe("the pet's mood", () => {
  it("works while any turn runs and then waits, or shows the failure", () => {
    let s = petAfter(START, "w", ev("turn/started", "a"));
    s = petAfter(s, "w", ev("turn/started", "b"));
    s = petAfter(s, "w", ev("turn/completed", "a"));
    expect(s.mood).toBe("working");
    s = petAfter(s, "w", ev("turn/error", "b"));
    expect(s).toEqual({ running: [], mood: "error" });
    s = petAfter(s, "w", ev("turn/started", "a"));
    s = petAfter(s, "w", ev("runtime/ended"));
    expect(s).toEqual({ running: [], mood: "waiting" });
  });

  it("ignores what is not a turn", () => {
    expect(petAfter(START, "w", ev("item/agentMessage/delta"))).toBe(START);
    expect(petAfter(START, "w", null)).toBe(START);
    expect(petAfter(START, "w", "text")).toBe(START);
  });
});
