import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { installBridgeForTests } from "../native";
import { loadClientStore, resetClientStoreWrites, useClientStores } from "./clientStore";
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

describe("client stores that cannot be read", () => {
  // Test files share a worker: another's writes (open files, tabs) may still be held.
  const clean = () => {
    resetClientStoreWrites();
    useClientStores.setState({ docs: {}, loaded: {}, error: null });
    useNotices.setState({ notices: [] });
  };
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
