import { describe, expect, it } from "vitest";
import { heldByAnotherLoad } from "./pageIdentity";

// Whether a page's id is held by another running load of the page: only a
// recent mark of another load counts, so a reload (its mark let go, or
// lapsed after a crash) keeps the id and a copy of a running page does not.
describe("heldByAnotherLoad", () => {
  const now = 1_000_000;
  it.each([
    ["no mark", null, false],
    ["this load's own mark", { load: "mine", at: now }, false],
    ["another load's fresh mark", { load: "other", at: now - 4_000 }, true],
    ["another load's mark that lapsed", { load: "other", at: now - 60_000 }, false],
    ["a mark from far ahead of this clock", { load: "other", at: now + 3_600_000 }, false],
  ])("%s", (_name, mark, held) => expect(heldByAnotherLoad(mark, "mine", now)).toBe(held));
});
