// @vitest-environment jsdom
import { act, useState } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, describe, expect, it, vi } from "vitest";
import { installBridgeForTests, type NativeBridge, type Transport } from "../../native";

const { i18n, registerStrings } = await import("../../i18n");
const { nativeErrorParts } = await import("../../i18n/nativeErrors");
const { strings } = await import("./strings");
const { PathForm } = await import("./PathForm");
registerStrings("chat", strings);

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const roots: Root[] = [];
afterEach(async () => {
  act(() => roots.splice(0).forEach((r) => r.unmount()));
  installBridgeForTests(null);
  document.body.innerHTML = "";
  await i18n.changeLanguage("en");
});

function Harness({ save }: { save: boolean }) {
  const [value, setValue] = useState("");
  return <PathForm label="File to save this chat in" action="Save" value={value} onChange={setValue} onSubmit={() => {}} onError={() => {}} save={save} />;
}

async function render(transport: Transport, save: boolean, picked: unknown) {
  const calls: [string, unknown][] = [];
  const bridge: NativeBridge = {
    invoke: vi.fn(async (cmd: string, args: unknown) => {
      calls.push([cmd, args]);
      return picked;
    }),
    listen: () => () => {},
  };
  installBridgeForTests(bridge, transport);
  const host = document.createElement("div");
  document.body.append(host);
  const root = createRoot(host);
  roots.push(root);
  await act(async () => root.render(<Harness save={save} />));
  const choose = [...host.querySelectorAll("button")].find((b) => b.textContent === "Choose…")!;
  const field = host.querySelector("input")!;
  return { calls, choose, field };
}

describe("a chat file's path form", () => {
  it.each([
    { save: true, picked: "/home/me/chat.json", dialog: "plugin:dialog|save", filled: "/home/me/chat.json" },
    { save: false, picked: ["/home/me/a.json"], dialog: "plugin:dialog|open", filled: "/home/me/a.json" },
    // Cancelled: the field keeps what was there.
    { save: false, picked: null, dialog: "plugin:dialog|open", filled: "" },
  ])("fills the field with the path picked in the window's $dialog", async ({ save, picked, dialog, filled }) => {
    const { calls, choose, field } = await render("desktop", save, picked);
    expect(choose.disabled).toBe(false);
    await act(async () => choose.click());
    expect(calls).toEqual([[dialog, { options: { directory: false, multiple: false, title: "File to save this chat in" } }]]);
    expect(field.value).toBe(filled);
  });

  it("shows Choose… disabled in a browser, saying why, and asks nothing", async () => {
    const { calls, choose } = await render("web", true, "/never");
    expect(choose.disabled).toBe(true);
    expect(choose.getAttribute("aria-description")).toBe("Not available here: the daemon does not offer this.");
    await act(async () => choose.click());
    expect(calls).toEqual([]);
  });

  it("says in the page's language that a typed path outside the mounted folder needs Choose…", async () => {
    const refusal = "the path is not in a mounted folder or a file picked in the dialog";
    for (const [language, words] of [
      ["en", "Use “Choose…”"],
      ["zh", "请使用“选择…”"],
    ] as const) {
      await i18n.changeLanguage(language);
      for (const text of [refusal, `读取文件失败：${refusal}`]) {
        const { sentence, native } = nativeErrorParts(text);
        expect(sentence, text).toContain(words);
        expect(native).toBeNull();
      }
    }
  });
});
