// @vitest-environment jsdom
import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterAll, afterEach, describe, expect, it, vi } from "vitest";

// git as it answers a pull on a branch that tracks nothing, and a pull that
// fails for another reason.
const NO_TRACKING =
  "There is no tracking information for the current branch.\nPlease specify which branch you want to merge with.\nSee git-pull(1) for details.\n\n    git pull <remote> <branch>\n";
let answer = NO_TRACKING;
vi.mock("../../stores/git", () => ({
  gitChange: async () => {
    throw new Error(answer);
  },
  useWorkspaceGit: () => ({ running: null, branches: { localBranches: [{ name: "feat", isCurrent: true, upstream: null, ahead: 0, behind: 0 }] } }),
  conflictedPaths: () => [],
  unnamedConflicts: () => [],
}));
vi.mock("./PushDialog", () => ({ PushDialog: () => null }));

vi.resetModules();
afterAll(() => vi.resetModules());
const { i18n, registerStrings } = await import("../../i18n");
const { strings } = await import("./strings");
const { RemoteBar } = await import("./RemoteBar");
registerStrings("git", strings);

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;
const roots: Root[] = [];
afterEach(async () => {
  act(() => roots.splice(0).forEach((r) => r.unmount()));
  document.body.innerHTML = "";
  await i18n.changeLanguage("en");
});

async function press(name: string) {
  const host = document.body.appendChild(document.createElement("div"));
  const root = createRoot(host);
  roots.push(root);
  await act(async () => root.render(<RemoteBar workspaceId="w" />));
  await act(async () => {
    [...host.querySelectorAll("button")].find((b) => b.textContent === name)!.click();
    await new Promise((resolve) => setTimeout(resolve, 0));
  });
  return host;
}

describe("pull and sync on a branch with no upstream", () => {
  it.each([
    ["en", "Sync", "a push here does not set one. Set it once in a terminal: git branch --set-upstream-to=origin/"],
    ["en", "Pull", "a push here does not set one. Set it once in a terminal: git branch --set-upstream-to=origin/"],
    ["zh", "同步", "在这里推送也不会设置上游分支"],
  ])("says in %s after %s what to do, not git's text in red", async (language, button, words) => {
    answer = NO_TRACKING;
    await i18n.changeLanguage(language);
    const host = await press(button);
    expect(host.querySelector("[role=status]")?.textContent).toContain(words);
    expect(host.querySelector("[role=alert]")).toBeNull();
    expect(host.textContent).not.toContain("git-pull(1)");
  });

  it("still shows another failure as git said it", async () => {
    answer = "fatal: unable to access 'https://example.invalid/r.git/': Could not resolve host";
    const host = await press("Sync");
    expect(host.querySelector("[role=alert]")?.textContent).toContain("Could not resolve host");
  });
});
