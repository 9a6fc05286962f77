import { describe, expect, it } from "vitest";
import { readThreads } from "./model";
import { chatFile, chatsOfFile, modelIds, readStoredChats, shareLink, storedChatOf, storedId, threadFromStored } from "./owui";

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

describe("chat files, models and shares", () => {
  it("reads the chats of a file in each form it may come in, and refuses one without chats", () => {
    const chat = { title: "Plan", messages: [{ role: "user", content: "hi" }] };
    const cases: [string, unknown][] = [
      [JSON.stringify({ chats: [{ chat }] }), [{ chat }]],
      [JSON.stringify([{ chat }, { chat }]), [{ chat }, { chat }]],
      [JSON.stringify({ chat }), [{ chat }]],
      [JSON.stringify(chat), [{ chat }]],
      ["Ship on Friday.\n", null],
      [JSON.stringify({ chats: [{ title: "no messages" }] }), null],
      [JSON.stringify([]), null],
    ];
    for (const [text, want] of cases) expect(chatsOfFile(text), text).toEqual(want);
    // What "Save this chat to the file" writes is read back whole.
    const thread = { id: "t", title: "Plan", turns: [{ role: "user" as const, content: "hi" }, { role: "assistant" as const, content: "no", error: "refused" }], updatedAt: 1 };
    expect(chatsOfFile(chatFile(thread, "m"))).toEqual([{ chat: { title: "Plan", models: ["m"], messages: [{ role: "user", content: "hi" }] } }]);
  });

  it("lists a service's model ids and makes a share's link", () => {
    expect(modelIds('{"data":[{"id":"a"},{"id":"b"},{"id":"a"},{"name":"no id"}]}')).toEqual(["a", "b"]);
    expect(modelIds(["x", { id: "y" }])).toEqual(["x", "y"]);
    expect(modelIds("not json")).toEqual([]);
    expect(shareLink("http://h:1/", '{"id":"c1","share_id":"s9"}')).toBe("http://h:1/s/s9");
    expect(shareLink("http://h:1", '{"id":"c1","share_id":null}')).toBeNull();
  });
});
