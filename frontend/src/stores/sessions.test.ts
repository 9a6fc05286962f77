import { describe, expect, it } from "vitest";
import { bareSessionId, readPage, threadIdOfSession } from "./sessions";

describe("the session catalog as the list reads it", () => {
  it("keeps well-formed entries and the cursor, drops the rest", () => {
    const page = readPage({
      data: [{ sessionId: "claude:a", engine: "claude", title: "One", updatedAt: 5 }, { engine: "codex" }, null, { sessionId: "t1", engine: "codex", archivedAt: 9 }],
      nextCursor: "c2",
    });
    expect(page.entries.map((e) => e.sessionId)).toEqual(["claude:a", "t1"]);
    expect(page.entries[1]).toMatchObject({ title: "", archivedAt: 9 });
    expect(page.cursor).toBe("c2");
    expect(readPage({ data: [], nextCursor: "" }).cursor).toBeNull();
    expect(readPage(null).entries).toEqual([]);
  });

  it.each([
    [{ engine: "claude", sessionId: "claude:abc" }, "claude:abc", "abc"],
    [{ engine: "gemini", sessionId: "xyz" }, "gemini:xyz", "xyz"],
    [{ engine: "codex", sessionId: "019a-thread" }, "019a-thread", "019a-thread"],
  ])("names %o by thread %s and engine id %s", (entry, thread, bare) => {
    expect(threadIdOfSession(entry)).toBe(thread);
    expect(bareSessionId(entry)).toBe(bare);
  });
});
