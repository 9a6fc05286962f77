// @vitest-environment jsdom
import { act } from "react";
import { createRoot } from "react-dom/client";
import { describe, expect, it } from "vitest";
import { i18n, registerStrings } from "../../i18n";
import { ensureConversation } from "../../stores/conversations";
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
});
