import { describe, expect, it } from "vitest";
import { readThreads } from "./model";
import { readStoredChats, storedChatOf, storedId, threadFromStored } from "./owui";

describe("the chats an Open WebUI service keeps", () => {
  it.each([
    ['[{"id":"a","title":"One","updated_at":1700000000},{"id":"a"},{"title":"no id"},{"id":"b","updated_at":1700000000123}]', ["a", "b"]],
    ['{"items":[{"id":"c"}]}', ["c"]],
    ["not json", []],
    [null, []],
  ])("lists %j", (answer, ids) => {
    const chats = readStoredChats(answer);
    expect(chats.map((c) => c.id)).toEqual(ids);
    if (ids[0] === "a") expect(chats.map((c) => c.updatedAt)).toEqual([1700000000000, 1700000000123]);
  });

  it("opens a stored chat as a local conversation and saves it back in the service's form", () => {
    const thread = threadFromStored(
      JSON.stringify({ id: "x1", title: "", chat: { title: "Plans", messages: [{ role: "user", content: "q" }, { role: "system", content: "s" }, { role: "assistant", content: "a" }, { role: "user" }] } }),
    );
    expect(thread).toMatchObject({ id: "owui-x1", title: "Plans", owuiId: "x1", turns: [{ role: "user", content: "q" }, { role: "assistant", content: "a" }] });
    expect(threadFromStored('{"title":"no id"}')).toBeNull();
    // Kept in the client store with where it came from.
    expect(readThreads(JSON.parse(JSON.stringify([thread])))[0]!.owuiId).toBe("x1");
    const failed = { ...thread!, turns: [...thread!.turns, { role: "assistant" as const, content: "", error: "refused" }] };
    expect(storedChatOf(failed, "m")).toEqual({ title: "Plans", models: ["m"], messages: [{ role: "user", content: "q" }, { role: "assistant", content: "a" }] });
    expect(storedId('{"id":"new-1","chat":{}}')).toBe("new-1");
    expect(storedId("oops")).toBeNull();
  });
});
