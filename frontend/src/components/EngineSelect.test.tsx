// @vitest-environment jsdom
import { act } from "react";
import { createRoot } from "react-dom/client";
import { describe, expect, it } from "vitest";
import { engineName } from "../i18n";
import { EngineSelect } from "./EngineSelect";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

describe("the choice of an agent", () => {
  it("shows the agents' names, hands back their ids and is named by its caller", async () => {
    const host = document.createElement("div");
    document.body.append(host);
    const root = createRoot(host);
    const chosen: string[] = [];
    await act(async () => root.render(<EngineSelect label="Agent of the card" value="codex" onChange={(e) => chosen.push(e)} emptyChoice="Default" />));
    const box = host.querySelector("select") as HTMLSelectElement;
    expect(box.getAttribute("aria-label")).toBe("Agent of the card");
    expect(box.value).toBe("codex");
    expect([...box.options].map((o) => [o.value, o.text])).toEqual([
      ["", "Default"],
      ["claude", "Claude"],
      ["codex", "Codex"],
      ["gemini", "Gemini"],
      ["opencode", "OpenCode"],
    ]);
    box.value = "opencode";
    await act(async () => box.dispatchEvent(new Event("change", { bubbles: true })));
    expect(chosen).toEqual(["opencode"]);
    await act(async () => root.render(<EngineSelect label="Agent" value="claude" onChange={() => {}} engines={["claude", "codex"]} />));
    expect([...box.options].map((o) => o.text)).toEqual(["Claude", "Codex"]);
    root.unmount();
  });

  it("names an agent it does not know by its id", () => {
    const cases: [string, string][] = [
      ["opencode", "OpenCode"],
      ["newagent", "newagent"],
      ["constructor", "constructor"],
    ];
    for (const [id, name] of cases) expect(engineName(id)).toBe(name);
  });
});
