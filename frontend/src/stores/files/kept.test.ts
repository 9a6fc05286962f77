import { afterEach, describe, expect, it } from "vitest";
import { installBridgeForTests, type NativeBridge } from "../../native";
import { flushClientStores, loadClientStore, useClientStores, type StoreDoc } from "../clientStore";
import { forgetPageKeyForTests } from "../pageIdentity";
import { activateDoc, filesOf, openFile, restoreOpenFiles, toggleFolder, useFiles } from "./index";

// The native side: the client stores and a workspace's files.
function nativeSide(files: Record<string, string>) {
  const stores: Record<string, StoreDoc> = {};
  const bridge: NativeBridge = {
    invoke: async (cmd, args) => {
      const a = args as { store: string; patch?: StoreDoc; path?: string };
      if (cmd === "client_store_read") return stores[a.store] ?? null;
      if (cmd === "client_store_patch") return void (stores[a.store] = { ...(stores[a.store] ?? {}), ...a.patch });
      if (cmd === "read_workspace_file") {
        const content = files[a.path ?? ""];
        if (content === undefined) throw new Error(`Failed to resolve path ${a.path}: No such file or directory (os error 2)`);
        return { content, truncated: false };
      }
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

afterEach(() => installBridgeForTests(null));

describe("the open files and folders over a reload", () => {
  it("reopen in their order with the one shown; a file gone meanwhile and a workspace gone stay closed", async () => {
    const files: Record<string, string> = { "src/a.ts": "a", "README.md": "readme", "docs/x.md": "x" };
    const stores = nativeSide(files);
    await loadClientStore("layout");
    await openFile("ws", "src/a.ts");
    await openFile("ws", "README.md");
    await openFile("ws", "docs/x.md");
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
