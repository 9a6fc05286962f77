// @vitest-environment jsdom
import { act, useEffect } from "react";
import { createRoot } from "react-dom/client";
import { describe, expect, it } from "vitest";
import { i18n, registerStrings } from "../../i18n";
import { ensureConversation, setChoice } from "../../stores/conversations";
import { registerComposerAccessory, useComposerBridge, type ComposerAccessoryProps } from "../../stores/conversations/composerBridge";
import { Composer } from "./Composer";
import { strings } from "./strings";

registerStrings("conversation", strings);
void i18n.changeLanguage("en");
(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

describe("the composer", () => {
  it("shows its message box once its conversation is made after it was drawn", async () => {
    const host = document.createElement("div");
    document.body.append(host);
    const root = createRoot(host);
    // Drawn before its conversation exists: nothing to show yet.
    await act(async () => root.render(<Composer conversationKey="c-late" workspaceId="w1" active />));
    expect(host.querySelector("textarea")).toBeNull();
    await act(async () => void ensureConversation("c-late", { workspaceId: "w1", workspacePath: "/nowhere", engine: "codex" }));
    expect(host.querySelector("textarea")?.getAttribute("aria-label")).toBe("Message");
    expect([...host.querySelectorAll("button")].map((b) => b.textContent)).toContain("Send");
    await act(async () => root.unmount());
    host.remove();
  });

  it("hands its accessories one insert for its life, which still writes into the message", async () => {
    // An accessory that subscribes with the insert it is given, as the
    // dictation button does (and asks the native side each time).
    const subscribed: Array<(text: string) => void> = [];
    function Probe({ insert }: ComposerAccessoryProps) {
      useEffect(() => void subscribed.push(insert), [insert]);
      return null;
    }
    const before = useComposerBridge.getState().accessories;
    registerComposerAccessory({ id: "probe", component: Probe });
    await act(async () => void ensureConversation("c-probe", { workspaceId: "w1", workspacePath: "/nowhere", engine: "codex" }));
    const host = document.createElement("div");
    document.body.append(host);
    const root = createRoot(host);
    await act(async () => root.render(<Composer conversationKey="c-probe" workspaceId="w1" active />));
    // Changes of the conversation and of the message re-render the composer.
    await act(async () => setChoice("c-probe", { accessMode: "read-only" }));
    // Away from the box, each text goes after what is there.
    (document.activeElement as HTMLElement | null)?.blur();
    await act(async () => subscribed[0]?.("first"));
    await act(async () => subscribed[0]?.("second"));
    expect(subscribed).toHaveLength(1);
    expect(host.querySelector("textarea")?.value).toBe("first second");
    await act(async () => root.unmount());
    host.remove();
    useComposerBridge.setState({ accessories: before });
  });
});
