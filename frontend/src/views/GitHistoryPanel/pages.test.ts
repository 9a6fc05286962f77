import { describe, expect, it } from "vitest";
import { keptPages } from "./pages";

describe("keptPages", () => {
  it.each([
    [0, 30, [0, 2]],
    [950, 990, [2, 6]],
    [30990, 31000, [152, 157]],
    [390, 410, [0, 4]],
  ] as const)("rows %i to %i keep pages %j", (first, last, expected) => {
    expect(keptPages(first, last, 200, 2)).toEqual(expected);
  });
});
