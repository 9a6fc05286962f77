import { describe, expect, it } from "vitest";
import { ghProblem } from "./ghError";

describe("ghProblem", () => {
  it.each([
    ["Failed to run gh: No such file or directory", "missing"],
    ["You are not logged into any GitHub hosts. To log in, run: gh auth login", "logged-out"],
    ["not logged in", "logged-out"],
    ["HTTP 401: Bad credentials (https://api.github.com/graphql)", "logged-out"],
    ["GitHub CLI command failed.", "other"],
    ["Could not resolve to a Repository with the name 'me/r'.", "other"],
  ])("%s", (text, expected) => {
    expect(ghProblem(text)).toBe(expected);
  });
});
