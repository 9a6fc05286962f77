// @vitest-environment jsdom
import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterAll, afterEach, describe, expect, it, vi } from "vitest";

// The git store as the native side would answer it: Codex is not at hand to
// write a message, a commit goes through.
const calls: string[] = [];
vi.mock("../ConversationView/CodexGitTools", () => ({ default: () => null }));
vi.mock("../../stores/git/commands", () => ({
  generateCommitMessageAvailable: () => true,
  gitCall: async (name: string) => {
    calls.push(name);
    throw new Error("Commit message generation requires the Codex CLI");
  },
}));
vi.mock("../../stores/git", () => ({
  gitChange: async (name: string) => {
    calls.push(name);
    return null;
  },
}));

// The modules under test are loaded afresh, after the mocks, and dropped
// again after this file: modules another file loaded hold the real ones.
vi.resetModules();
afterAll(() => vi.resetModules());
const { i18n, registerStrings } = await import("../../i18n");
const { strings } = await import("./strings");
const { CommitBox } = await import("./CommitBox");
registerStrings("git", strings);

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const roots: Root[] = [];
afterEach(() => {
  act(() => roots.splice(0).forEach((r) => r.unmount()));
  document.body.innerHTML = "";
  calls.length = 0;
});

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

// The box drawn for `stagedCount` staged files, and its buttons by their text.
async function mount(workspaceId: string, stagedCount: number) {
  const host = document.createElement("div");
  document.body.append(host);
  const root = createRoot(host);
  roots.push(root);
  await act(async () => root.render(<CommitBox workspaceId={workspaceId} stagedCount={stagedCount} />));
  const button = (name: string) => [...host.querySelectorAll("button")].find((b) => b.textContent === name)!;
  return { host, button };
}

describe("the commit box", () => {
  it("drops the notice that Codex is not at hand once a commit with a typed message succeeds", async () => {
    const { host, button } = await mount("w-commit", 1);

    await act(async () => {
      button("Write message").click();
      await settle();
    });
    expect(host.querySelector("[role=alert]")?.textContent).toContain("Codex");

    const box = host.querySelector("textarea")!;
    await act(async () => {
      const set = Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, "value")!.set!;
      set.call(box, "Prune the old branches");
      box.dispatchEvent(new Event("input", { bubbles: true }));
    });
    await act(async () => {
      button("Commit").click();
      await settle();
    });
    expect(calls).toContain("commit_git");
    expect(host.querySelector("[role=alert]")).toBeNull();
  });

  it("says why it did not commit in the language the page has when it is read", async () => {
    const { host, button } = await mount("w-words", 0);
    await act(async () => {
      button("Commit").click();
      await settle();
    });
    expect(host.querySelector("[role=alert]")?.textContent).toBe("Type a commit message first.");
    try {
      await act(async () => void (await i18n.changeLanguage("zh")));
      expect(host.querySelector("[role=alert]")?.textContent).toBe("请先输入提交信息。");
    } finally {
      await act(async () => void (await i18n.changeLanguage("en")));
    }
    expect(calls).toEqual([]);
  });
});
