import { describe, expect, it } from "vitest";
import { emptyLanes, extendLanes } from "./lanes";

const c = (sha: string, ...parents: string[]) => ({ sha, parents });

describe("extendLanes", () => {
  it("keeps a straight history in one lane", () => {
    const { rows, state } = extendLanes(emptyLanes(), [c("c", "b"), c("b", "a"), c("a")]);
    expect(rows.map((r) => [r.lane, r.into, r.out, r.through])).toEqual([
      [0, [], [0], []],
      [0, [0], [0], []],
      [0, [0], [], []],
    ]);
    expect(state.waiting).toEqual([]);
  });

  it("opens a lane for a merge's second parent and closes it where the branches meet", () => {
    // m merges f into the line; f and b both come from a.
    const { rows } = extendLanes(emptyLanes(), [c("m", "b", "f"), c("f", "a"), c("b", "a"), c("a")]);
    expect(rows.map((r) => [r.lane, r.into, r.out, r.through, r.width])).toEqual([
      [0, [], [0, 1], [], 2],
      [1, [1], [1], [0], 2],
      [0, [0], [0], [1], 2],
      [0, [0, 1], [], [], 2],
    ]);
  });

  it("gives the same rows whether the list comes in one page or two", () => {
    const commits = [c("e", "d", "x"), c("x", "c"), c("d", "c"), c("c", "b"), c("b", "a"), c("a")];
    const whole = extendLanes(emptyLanes(), commits).rows;
    const first = extendLanes(emptyLanes(), commits.slice(0, 2));
    const second = extendLanes(first.state, commits.slice(2));
    expect([...first.rows, ...second.rows]).toEqual(whole);
  });

  it("puts a second root (an unrelated history) in a lane of its own", () => {
    const { rows } = extendLanes(emptyLanes(), [c("b", "a"), c("z"), c("a")]);
    expect(rows.map((r) => r.lane)).toEqual([0, 1, 0]);
    expect(rows[1]!.through).toEqual([0]);
  });
});
