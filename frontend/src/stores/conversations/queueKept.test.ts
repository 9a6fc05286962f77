// @vitest-environment jsdom
import { afterEach, describe, expect, it } from "vitest";
import { installBridgeForTests } from "../../native";
import { resetClientStoreWrites, useClientStores } from "../clientStore";
import { KEPT_UNSENT_PER_MESSAGE, setUnsent, unsentOf, useUnsent } from "../keptUnsent";
import { forgetPageKeyForTests } from "../pageIdentity";
import { useUi } from "../ui";
import { keepQueued, restoreQueued } from "./queueKept";
import type { Conversation } from "./record";
import { useConversations } from "./state";

const waiting = (key: string, workspaceId: string, texts: string[]) => ({ key, workspaceId, queue: texts.map((text) => ({ text, images: [] })) }) as unknown as Conversation;
const tab = (id: string) => ({ id, kind: "conversation", title: id, params: { engine: "codex" } });

describe("the messages waiting behind a running turn, over a reload", () => {
  afterEach(() => {
    resetClientStoreWrites();
    useConversations.setState({ byKey: {} });
    useUnsent.setState({ byWorkspace: {} });
    useClientStores.setState({ docs: {}, loaded: {} });
    installBridgeForTests(null);
  });

  it("are kept as they wait and come back in the box of each tab still open, before what is typed there; the kept copy then goes", () => {
    installBridgeForTests({ invoke: async () => null, listen: () => () => {} }, "web");
    forgetPageKeyForTests();
    useClientStores.setState({ docs: { layout: {} }, loaded: { layout: true } });
    useUi.setState({ tabs: { ws1: { extra: [tab("a"), tab("c")], active: "a" }, ws2: { extra: [], active: "home" } } });
    const stop = keepQueued();
    const huge = "x".repeat(KEPT_UNSENT_PER_MESSAGE + 1);
    useConversations.setState({
      byKey: { a: waiting("a", "ws1", ["first", "second"]), b: waiting("b", "ws2", ["closed tab"]), c: waiting("c", "ws1", [huge, "small"]), d: waiting("d", "ws1", []) },
    });
    stop();

    // The page starts again: no queue, and a text typed before the reload.
    useConversations.setState({ byKey: {} });
    setUnsent("ws1", "a", "typed");
    restoreQueued();
    const boxes = useUnsent.getState().byWorkspace;
    expect(unsentOf(boxes, "ws1", "a")).toBe("first\n\nsecond\n\ntyped");
    expect(unsentOf(boxes, "ws1", "c")).toBe("small");
    expect(unsentOf(boxes, "ws2", "b")).toBe("");
    expect(unsentOf(boxes, "ws1", "d")).toBe("");

    // Kept no more once the new page keeps its own (empty) queue.
    keepQueued()();
    setUnsent("ws1", "a", "");
    restoreQueued();
    expect(unsentOf(useUnsent.getState().byWorkspace, "ws1", "a")).toBe("");
  });
});
