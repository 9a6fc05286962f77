import { describe, expect, it } from "vitest";
import { isLoopbackHost } from "./index";

// Start and Stop are offered only where the program can start a daemon; a
// host elsewhere, or a loopback name without a port, is not such a place.
describe("isLoopbackHost", () => {
  it.each([
    ["127.0.0.1:4732", true],
    [" LOCALHOST:4732 ", true],
    ["[::1]:4732", true],
    ["127.0.0.1:", false],
    ["localhost", false],
    ["192.168.1.20:4732", false],
    ["127.0.0.1.example.com:4732", false],
    ["", false],
  ])("%s → %s", (host, loopback) => expect(isLoopbackHost(host)).toBe(loopback));
});
