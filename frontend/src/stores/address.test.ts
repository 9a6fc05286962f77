import { describe, expect, it } from "vitest";
import { pathOfPlace, placeFromPath, type Place } from "./address";

describe("the address of a place in the workbench", () => {
  const places: [string, Place][] = [
    ["/app", { workspaceId: null, tab: null, session: null }],
    ["/app/w/ws-1", { workspaceId: "ws-1", tab: null, session: null }],
    ["/app/w/ws-1/git", { workspaceId: "ws-1", tab: "git", session: null }],
    ["/app/w/ws-1/terminal", { workspaceId: "ws-1", tab: "terminal", session: null }],
    ["/app/w/a%2Fb%20c/s/claude/claude%3A1f2e", { workspaceId: "a/b c", tab: null, session: { engine: "claude", sessionId: "claude:1f2e" } }],
  ];
  it.each(places)("%s round-trips", (path, place) => {
    expect(placeFromPath(path)).toEqual(place);
    expect(pathOfPlace(place)).toBe(path);
  });

  it.each([
    ["/login", null],
    ["/application/w/x", null],
    ["/app/x/ws-1", null],
    ["/app/w/%E0%A4%A", null], // not percent-decodable
    ["/app/w/ws-1/home", "ws-1"], // Home is the workspace's own address
    ["/app/w/ws-1/s/claude", "ws-1"], // a session without its id
    ["/app/w/ws-1/nonsense/tab", "ws-1"],
  ])("%s names workspace %s and no tab", (path, workspaceId) => {
    expect(placeFromPath(path)).toEqual({ workspaceId, tab: null, session: null });
  });
});
