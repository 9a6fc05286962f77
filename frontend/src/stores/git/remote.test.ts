import { describe, expect, it } from "vitest";
import { shownRemoteAddress } from "./remote";

describe("shownRemoteAddress", () => {
  it.each([
    ["https://github.com/o/r.git", "https://github.com/o/r.git"],
    ["git@github.com:o/r.git", "git@github.com:o/r.git"],
    ["ssh://git@host:22/o/r.git", "ssh://git@host:22/o/r.git"],
    ["https://alice:s3cret@host/o/r.git", "https://alice:•••@host/o/r.git"],
    ["https://ghp_abcdef0123456789@github.com/o/r", "https://•••@github.com/o/r"],
    ["  /srv/git/bare.git \n", "/srv/git/bare.git"],
  ])("%s", (url, shown) => {
    expect(shownRemoteAddress(url)).toBe(shown);
    expect(shownRemoteAddress(url)).not.toMatch(/s3cret|ghp_/);
  });
});
