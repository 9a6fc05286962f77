// @vitest-environment jsdom
import { act } from "react";
import { createRoot } from "react-dom/client";
import { afterEach, describe, expect, it, vi } from "vitest";
import { i18n, registerStrings } from "../../i18n";
import type { PendingRequest } from "../../stores/conversations/thread";
import { Requests } from "./Requests";
import { strings } from "./strings";

registerStrings("conversation", strings);
void i18n.changeLanguage("en");
(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const request: PendingRequest = {
  requestId: 7,
  method: "item/commandExecution/requestApproval",
  kind: "command",
  threadId: "t",
  turnId: "u",
  itemId: "i",
  command: "touch made.txt",
  cwd: "",
  reason: "",
  changes: [],
  questions: [],
  ruleCommand: null,
  ruleDecision: null,
  error: null,
  answering: false,
};

// A layout in which the cards' box starts 300 px above the window's bottom
// edge (the composer's 130 px below it); everything else measures nothing.
function layOut(): void {
  vi.stubGlobal("innerHeight", 800);
  vi.stubGlobal(
    "ResizeObserver",
    class {
      constructor(private readonly seen: ResizeObserverCallback) {}
      observe() {
        this.seen([], this as unknown as ResizeObserver);
      }
      disconnect() {}
      unobserve() {}
    },
  );
  vi.spyOn(Element.prototype, "getBoundingClientRect").mockImplementation(function (this: Element) {
    const card = this.classList.contains("requests");
    return { top: card ? 500 : 0, height: card ? 170 : 0, bottom: card ? 670 : 0, left: 0, right: card ? 900 : 0, width: card ? 900 : 0, x: 0, y: card ? 500 : 0 } as DOMRect;
  });
}

afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
  document.documentElement.style.removeProperty("--notices-clearance");
});

describe("the approval cards", () => {
  it("keep the notices above them while they wait, and give the space back once answered", async () => {
    layOut();
    const host = document.createElement("div");
    document.body.append(host);
    const root = createRoot(host);
    await act(async () => root.render(<Requests conversationKey="k" requests={[request]} />));
    expect(host.querySelector("[role=group] h4")?.textContent).toBe("The agent wants to run a command");
    // Measured from the cards' top to the window's bottom, composer included.
    expect(document.documentElement.style.getPropertyValue("--notices-clearance")).toBe("300px");
    await act(async () => root.render(<Requests conversationKey="k" requests={[]} />));
    expect(document.documentElement.style.getPropertyValue("--notices-clearance")).toBe("0px");
    await act(async () => root.unmount());
    host.remove();
  });
});
