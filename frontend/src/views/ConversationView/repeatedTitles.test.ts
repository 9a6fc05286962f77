import { describe, expect, it } from "vitest";
import { repeatedTitles } from "./repeatedTitles";

// Rows whose titles read the same get their controls named by workspace and
// time: every such title is found, in any workspace, and no other.
describe("repeatedTitles", () => {
  it.each([
    ["one title twice", ["Fix the login", "Fix the login", "Other"], ["fix the login"]],
    ["told apart by case and blanks only", ["Fix the login ", "fix the LOGIN"], ["fix the login"]],
    ["two untitled rows", ["", "  "], ["untitled"]],
    ["every title once", ["A", "B", "Untitled x"], []],
  ])("%s", (_name, titles, expected) => expect([...repeatedTitles(titles, "Untitled")].sort()).toEqual(expected));
});
