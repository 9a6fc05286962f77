import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { installBridgeForTests } from "../native";
import { flushClientStores, loadClientStore, patchClientStore, resetClientStoreWrites, useClientStores } from "./clientStore";
import { noticeText, useNotices } from "./notices";

// Stores whose files the native side cannot read: a link, a pipe, broken JSON.
function unreadableStores(): void {
  installBridgeForTests(
    {
      invoke: async (cmd) => {
        if (cmd === "client_store_read") throw new Error("key must be a string at line 1 column 2");
        return null;
      },
      listen: () => () => {},
    },
    "desktop",
  );
}

// Test files share a worker: another's writes (open files, tabs) may still be held.
const clean = () => {
  resetClientStoreWrites();
  useClientStores.setState({ docs: {}, loaded: {}, error: null });
  useNotices.setState({ notices: [] });
};

describe("client stores that cannot be read", () => {
  beforeEach(clean);
  afterEach(clean);

  it("are said once a page, however many fail, and start empty", async () => {
    unreadableStores();
    expect(await loadClientStore("layout")).toEqual({});
    expect(await loadClientStore("app")).toEqual({});
    const said = useNotices.getState().notices.filter((n) => n.kind === "error");
    expect(said).toHaveLength(1);
    expect(noticeText(said[0]!.text)).toContain("could not be read: key must be a string at line 1 column 2");
  });
});

describe("client store writes", () => {
  beforeEach(clean);
  afterEach(clean);

  // A reload takes the page away before any answer comes: what it had
  // queued for each store must be on its way by then, the window's place as
  // well as its tabs.
  it("hand every store's patch over at once, none waiting on another's answer", async () => {
    const posted: string[] = [];
    installBridgeForTests(
      {
        invoke: (cmd, args) => {
          if (cmd === "client_store_patch") posted.push(String((args as { store: string }).store));
          return new Promise(() => {});
        },
        listen: () => () => {},
      },
      "desktop",
    );
    useClientStores.setState({ docs: {}, loaded: { layout: true, app: true }, error: null });
    patchClientStore("layout", { "openTabs:main": { at: 1, value: {} } });
    patchClientStore("app", { "place:main": { at: 1, value: "/w/ws-a" } });
    void flushClientStores();
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(posted.sort()).toEqual(["app", "layout"]);
  });
});
