import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { installBridgeForTests, type NativeBridge } from "../../native";
import { flushClientStores, loadClientStore, useClientStores, type StoreDoc } from "../clientStore";
import { forgetPageKeyForTests } from "../pageIdentity";
import type { FileDoc } from "./doc";
import { activateDoc, closeDoc, docOf, editDoc, filesOf, isTextUnkept, openFile, reloadDoc, restoreOpenFiles, saveDoc, toggleFolder, useFiles, useUnkeptTexts } from "./index";
import { KEPT_TEXT_IN_ALL, KEPT_TEXT_PER_FILE, type KeptTexts } from "./keptText";

// The native side: the client stores and a workspace's files.
function nativeSide(files: Record<string, string>) {
  const stores: Record<string, StoreDoc> = {};
  const bridge: NativeBridge = {
    invoke: async (cmd, args) => {
      const a = args as { store: string; patch?: StoreDoc; path?: string; content?: string };
      if (cmd === "client_store_read") return stores[a.store] ?? null;
      if (cmd === "client_store_patch") return void (stores[a.store] = { ...(stores[a.store] ?? {}), ...a.patch });
      if (cmd === "read_workspace_file") {
        const content = files[a.path ?? ""];
        if (content === undefined) throw new Error(`Failed to resolve path ${a.path}: No such file or directory (os error 2)`);
        return { content, truncated: false };
      }
      if (cmd === "write_workspace_file") return void (files[a.path ?? ""] = a.content ?? "");
      return null;
    },
    listen: () => () => {},
  };
  installBridgeForTests(bridge, "desktop");
  return stores;
}

async function reload(): Promise<void> {
  await flushClientStores();
  forgetPageKeyForTests();
  useFiles.setState({ byWorkspace: {} });
  useClientStores.setState({ docs: {}, loaded: {} });
  await loadClientStore("layout");
}

// The native side over `files`, the layout store read, and every file opened
// in the order listed.
async function openAll(files: Record<string, string>) {
  const stores = nativeSide(files);
  await loadClientStore("layout");
  for (const path of Object.keys(files)) await openFile("ws", path);
  return stores;
}

afterEach(() => installBridgeForTests(null));

describe("the open files and folders over a reload", () => {
  it("reopen in their order with the one shown; a file gone meanwhile and a workspace gone stay closed", async () => {
    const files: Record<string, string> = { "src/a.ts": "a", "README.md": "readme", "docs/x.md": "x" };
    const stores = await openAll(files);
    toggleFolder("ws", "lib", true);
    activateDoc("ws", "README.md");
    await openFile("old", "x.txt");
    await flushClientStores();
    const member = (stores.layout?.["openFiles:window:main"] as { value: Record<string, unknown> }).value;
    expect(member.ws).toEqual({ open: ["src/a.ts", "README.md", "docs/x.md"], active: "README.md", expanded: ["docs", "lib", "src"] });

    delete files["docs/x.md"];
    await reload();
    expect(filesOf("ws").docs).toEqual([]);
    await restoreOpenFiles((id) => id === "ws");
    const ws = filesOf("ws");
    expect(ws.docs.map((d) => [d.path, d.text])).toEqual([
      ["src/a.ts", "a"],
      ["README.md", "readme"],
    ]);
    expect(ws.active).toBe("README.md");
    expect([...ws.expanded].sort()).toEqual(["docs", "lib", "src"]);
    expect(filesOf("old").docs).toEqual([]);
    // What is kept now is what came back.
    await flushClientStores();
    const now = (stores.layout?.["openFiles:window:main"] as { value: Record<string, unknown> }).value;
    expect(Object.keys(now)).toEqual(["ws"]);
    expect(now.ws).toEqual({ open: ["src/a.ts", "README.md"], active: "README.md", expanded: ["docs", "lib", "src"] });
  });
});

const member = (stores: Record<string, StoreDoc>, name: string) => (stores.layout?.[`${name}:window:main`] as { value: Record<string, unknown> } | undefined)?.value;

describe("the open files' unsaved text over a reload", () => {
  beforeEach(() => {
    useFiles.setState({ byWorkspace: {} });
    useClientStores.setState({ docs: {}, loaded: {} });
  });

  // What the disk does while the page reloads, and what the file is after it.
  const cases: { name: string; disk: (files: Record<string, string>) => void; doc: Partial<FileDoc> }[] = [
    { name: "the disk left alone: unsaved again", disk: () => {}, doc: { base: "one\n", text: "one\nmine\n", disk: null, gone: false } },
    {
      name: "changed on disk: both sides kept, and said",
      disk: (f) => void (f["a.txt"] = "one\ntheirs\n"),
      doc: { base: "one\n", text: "one\nmine\n", disk: "one\ntheirs\n", gone: false, restoredOverChange: true },
    },
    { name: "saved elsewhere as the same text: nothing unsaved", disk: (f) => void (f["a.txt"] = "one\nmine\n"), doc: { base: "one\nmine\n", text: "one\nmine\n", disk: null } },
    { name: "deleted on disk: the text stays, as of a deleted file", disk: (f) => void delete f["a.txt"], doc: { base: "one\n", text: "one\nmine\n", disk: null, gone: true } },
  ];
  for (const c of cases)
    it(c.name, async () => {
      const files: Record<string, string> = { "a.txt": "one\n", "b.txt": "b" };
      const stores = await openAll(files);
      editDoc("ws", "a.txt", "one\nmine\n");
      await flushClientStores();
      expect(member(stores, "unsavedFiles")).toEqual({ ws: { "a.txt": { text: "one\nmine\n", base: "one\n" } } });

      c.disk(files);
      await reload();
      await restoreOpenFiles(() => true);
      expect(filesOf("ws").docs.map((d) => d.path)).toEqual(["a.txt", "b.txt"]);
      expect(docOf("ws", "a.txt")).toMatchObject(c.doc);
      expect(filesOf("ws").docErrors["a.txt"]).toBeUndefined();
      if (!c.doc.restoredOverChange) expect(docOf("ws", "a.txt")?.restoredOverChange).toBeUndefined();
    });

  it("is cleared by a save and by closing the file; a changed file's notice ends with the person's choice", async () => {
    const files: Record<string, string> = { "a.txt": "one\n", "b.txt": "b" };
    const stores = await openAll(files);
    editDoc("ws", "a.txt", "mine a");
    editDoc("ws", "b.txt", "mine b");
    files["b.txt"] = "theirs b";
    await flushClientStores();
    await reload();
    await restoreOpenFiles(() => true);
    expect(docOf("ws", "b.txt")?.restoredOverChange).toBe(true);

    await saveDoc("ws", "a.txt");
    expect(files["a.txt"]).toBe("mine a");
    await flushClientStores();
    expect(Object.keys((member(stores, "unsavedFiles") as KeptTexts).ws ?? {})).toEqual(["b.txt"]);
    reloadDoc("ws", "b.txt");
    expect(docOf("ws", "b.txt")).toMatchObject({ text: "theirs b", base: "theirs b", disk: null });
    expect(docOf("ws", "b.txt")?.restoredOverChange).toBeUndefined();
    editDoc("ws", "b.txt", "again");
    await flushClientStores();
    expect((member(stores, "unsavedFiles") as KeptTexts).ws?.["b.txt"]).toEqual({ text: "again", base: "theirs b" });
    closeDoc("ws", "b.txt");
    await flushClientStores();
    expect(member(stores, "unsavedFiles")).toEqual({});
  });

  it("keeps at most so much per file and in all, and tells which files were not kept", async () => {
    const big = "x".repeat(KEPT_TEXT_PER_FILE / 2);
    const files: Record<string, string> = { "huge.txt": big, "a.txt": "", "b.txt": "", "c.txt": "", "d.txt": "", "e.txt": "", small: "s" };
    const stores = await openAll(files);
    // Past the bound of one file: its text and the text it was edited from.
    editDoc("ws", "huge.txt", big + "y");
    // A quarter of the bound in all each: the fifth is past it.
    const quarter = "q".repeat(KEPT_TEXT_IN_ALL / 4 - 10);
    for (const path of ["a.txt", "b.txt", "c.txt", "d.txt", "e.txt"]) editDoc("ws", path, quarter);
    editDoc("ws", "small", "s2");
    await flushClientStores();
    const kept = member(stores, "unsavedFiles") as KeptTexts;
    expect(Object.keys(kept.ws ?? {})).toEqual(["a.txt", "b.txt", "c.txt", "d.txt", "small"]);
    const unkept = useUnkeptTexts.getState().unkept;
    expect(["huge.txt", "e.txt", "a.txt"].map((p) => isTextUnkept(unkept, "ws", p))).toEqual([true, true, false]);
    // Saved, it needs no keeping: the notice goes.
    await saveDoc("ws", "huge.txt");
    expect(isTextUnkept(useUnkeptTexts.getState().unkept, "ws", "huge.txt")).toBe(false);
  });
});
