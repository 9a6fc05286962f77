import { afterEach, describe, expect, it } from "vitest";
import { resetClientStoreWrites } from "../clientStore";
import { installBridgeForTests, type NativeBridge } from "../../native";
import { checkDisk, docOf, editDoc, filesOf, openFile, reloadDoc, saveDoc, saveUnlessChangedOnDisk } from "./index";

// A file on a disk whose reads and writes answer when the test lets them: a
// read takes the disk's text when it is made, a write lands when released.
function slowDisk(initial: string) {
  let disk: string | null = initial;
  const held: { kind: string; release: () => void }[] = [];
  let holding = false;
  const bridge: NativeBridge = {
    invoke: (cmd, args) => {
      const params = args as { content?: string };
      if (cmd === "read_workspace_file") {
        if (disk === null) return Promise.reject(new Error(`Failed to resolve path ${String((args as { path?: string }).path)}: No such file or directory (os error 2)`));
        const answer = { content: disk, truncated: false };
        if (!holding) return Promise.resolve(answer);
        return new Promise((resolve) => held.push({ kind: "read", release: () => resolve(answer) }));
      }
      if (cmd === "write_workspace_file") {
        return new Promise((resolve) =>
          held.push({
            kind: "write",
            release: () => {
              disk = params.content ?? "";
              resolve(null);
            },
          }),
        );
      }
      return Promise.reject(new Error("not in this test"));
    },
    listen: () => () => {},
  };
  installBridgeForTests(bridge);
  return {
    hold: () => (holding = true),
    agentWrites: (text: string | null) => (disk = text),
    onDisk: () => disk,
    pending: () => held.map((h) => h.kind),
    // Answers the oldest (or the newest) held call of a kind, then lets its
    // promise chains run.
    release: async (kind: string, newest = false) => {
      const at = newest ? held.findLastIndex((h) => h.kind === kind) : held.findIndex((h) => h.kind === kind);
      held.splice(at, 1)[0]!.release();
      await settle();
    },
  };
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

afterEach(() => {
  installBridgeForTests(null);
  resetClientStoreWrites();
});

describe("disk checks of an open file", () => {
  it("never records the text from before a save as a change on disk, and reads again what the save hid", async () => {
    const disk = slowDisk("base");
    await openFile("w1", "a.txt");
    editDoc("w1", "a.txt", "mine");
    disk.hold();
    const check = checkDisk("w1", "a.txt"); // reads "base"
    const save = saveDoc("w1", "a.txt");
    await disk.release("write");
    await save;
    disk.agentWrites("agent");
    await disk.release("read"); // the old read answers after the save
    await check;
    // Set aside, and read again: that read sees the agent's text.
    expect(disk.pending()).toEqual(["read"]);
    await disk.release("read");
    expect(docOf("w1", "a.txt")).toMatchObject({ base: "mine", text: "mine", disk: "agent" });
  });

  it("reads again after a save that a check met in flight", async () => {
    const disk = slowDisk("base");
    await openFile("w2", "a.txt");
    editDoc("w2", "a.txt", "mine");
    disk.hold();
    const save = saveDoc("w2", "a.txt");
    await checkDisk("w2", "a.txt"); // waits for the save instead of reading across it
    expect(disk.pending()).toEqual(["write"]);
    await disk.release("write");
    await save;
    expect(disk.pending()).toEqual(["read"]);
    await disk.release("read");
    expect(docOf("w2", "a.txt")).toMatchObject({ base: "mine", disk: null });
  });

  it("keeps the newest read when reads answer out of order", async () => {
    const disk = slowDisk("base");
    await openFile("w3", "a.txt");
    disk.hold();
    disk.agentWrites("first");
    const older = checkDisk("w3", "a.txt");
    disk.agentWrites("second");
    const newer = checkDisk("w3", "a.txt");
    await disk.release("read", true);
    await newer;
    await disk.release("read");
    await older;
    expect(docOf("w3", "a.txt")?.disk).toBe("second");
    reloadDoc("w3", "a.txt");
    expect(docOf("w3", "a.txt")).toMatchObject({ base: "second", text: "second", disk: null });
  });

  it("tells of a file deleted on disk and never makes it again unasked", async () => {
    const disk = slowDisk("base");
    await openFile("w4", "a.txt");
    editDoc("w4", "a.txt", "mine");
    disk.agentWrites(null);
    await checkDisk("w4", "a.txt");
    expect(docOf("w4", "a.txt")).toMatchObject({ gone: true, text: "mine" });
    // Save asks first and writes nothing.
    expect(await saveUnlessChangedOnDisk("w4", "a.txt")).toBe("gone");
    expect(disk.onDisk()).toBeNull();
    // Asked and answered: the file is made again with the editor's text.
    const save = saveDoc("w4", "a.txt");
    await disk.release("write");
    await save;
    expect(disk.onDisk()).toBe("mine");
    expect(docOf("w4", "a.txt")).toMatchObject({ gone: false, base: "mine", disk: null });
  });

  it("takes a deleted file back when it comes back on disk", async () => {
    const disk = slowDisk("base");
    await openFile("w5", "a.txt");
    disk.agentWrites(null);
    await checkDisk("w5", "a.txt");
    expect(docOf("w5", "a.txt")?.gone).toBe(true);
    disk.agentWrites("restored");
    await checkDisk("w5", "a.txt");
    expect(docOf("w5", "a.txt")).toMatchObject({ gone: false, base: "base", disk: "restored" });
  });
});

describe("a file the page shows from its bytes", () => {
  it("is never read as text, so no binary refusal stands above its picture", async () => {
    const reads: string[] = [];
    installBridgeForTests({
      invoke: (cmd, args) => {
        reads.push(`${cmd} ${(args as { path?: string }).path}`);
        return Promise.reject(new Error("File appears to be binary"));
      },
      listen: () => () => {},
    });
    for (const path of ["logo.png", "art/Icon.SVG", "guide.pdf"]) {
      await openFile("w-bytes", path);
      expect(docOf("w-bytes", path)).toBeTruthy();
      expect(filesOf("w-bytes").docErrors[path]).toBeUndefined();
    }
    expect(reads).toEqual([]);
    // A text file is still read, and its refusal shown.
    await openFile("w-bytes", "notes.bin.txt");
    expect(reads).toEqual(["read_workspace_file notes.bin.txt"]);
    expect(filesOf("w-bytes").docErrors["notes.bin.txt"]).toBe("File appears to be binary");
  });
});
