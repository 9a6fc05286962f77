// @vitest-environment jsdom
import { act, useState } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterAll, afterEach, describe, expect, it, vi } from "vitest";

const shell = { desktop: true, picked: null as string | null, asked: [] as [string, boolean][] };
vi.mock("../../stores/shell", () => ({
  canChooseFiles: () => shell.desktop,
  chooseFile: async (title: string, save: boolean) => {
    shell.asked.push([title, save]);
    return shell.picked;
  },
}));

// The modules under test are loaded afresh, after the mocks, and dropped
// again after this file: modules another file loaded hold the real ones.
vi.resetModules();
afterAll(() => vi.resetModules());
const { i18n, registerStrings } = await import("../../i18n");
const { nativeErrorParts } = await import("../../i18n/nativeErrors");
const { strings } = await import("./strings");
const { PathForm } = await import("./PathForm");
registerStrings("chat", strings);

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const roots: Root[] = [];
afterEach(async () => {
  act(() => roots.splice(0).forEach((r) => r.unmount()));
  document.body.innerHTML = "";
  shell.asked = [];
  await i18n.changeLanguage("en");
});

function Harness({ save }: { save: boolean }) {
  const [value, setValue] = useState("/typed/before");
  return <PathForm label="File to save this chat in" action="Save" value={value} onChange={setValue} onSubmit={() => {}} onError={() => {}} save={save} />;
}

async function render(desktop: boolean, save: boolean, picked: string | null) {
  Object.assign(shell, { desktop, picked });
  const host = document.createElement("div");
  document.body.append(host);
  const root = createRoot(host);
  roots.push(root);
  await act(async () => root.render(<Harness save={save} />));
  const choose = [...host.querySelectorAll("button")].find((b) => b.textContent === "Choose…")!;
  return { choose, field: host.querySelector("input")!, form: host.querySelector("form")! };
}

describe("a chat file's path form", () => {
  it.each([
    { save: true, picked: "/home/me/chat.json", filled: "/home/me/chat.json" },
    { save: false, picked: "/home/me/a.json", filled: "/home/me/a.json" },
    // Cancelled: the field keeps what was typed.
    { save: false, picked: null, filled: "/typed/before" },
  ])("fills the field with what the window's dialog picked (save: $save, picked: $picked)", async ({ save, picked, filled }) => {
    const { choose, field, form } = await render(true, save, picked);
    expect(form.getAttribute("aria-label")).toBe("File to save this chat in");
    expect(choose.disabled).toBe(false);
    await act(async () => choose.click());
    expect(shell.asked).toEqual([["File to save this chat in", save]]);
    expect(field.value).toBe(filled);
  });

  it("shows Choose… disabled in a browser, saying why on a tap too, and asks nothing", async () => {
    const { choose } = await render(false, true, "/never");
    // Disabled for a reader, yet it takes a tap: a phone shows no tooltip.
    expect(choose.getAttribute("aria-disabled")).toBe("true");
    expect(choose.getAttribute("aria-description")).toBe("Not available here: the daemon does not offer this.");
    expect(document.querySelector('[role="status"]')?.textContent ?? "").not.toContain("Not available here");
    await act(async () => choose.click());
    expect(shell.asked).toEqual([]);
    expect(choose.parentElement?.querySelector('[role="status"]')?.textContent).toBe("Not available here: the daemon does not offer this.");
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
