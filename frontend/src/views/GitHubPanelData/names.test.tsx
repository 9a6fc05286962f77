// @vitest-environment jsdom
import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterAll, afterEach, describe, expect, it, vi } from "vitest";

// What other people wrote on GitHub, each with a character that would act:
// a reviewer "rev\u202Eweiver" reads "revreviewer" raw.
const REVIEWER = "rev\u202Eweiver";
const PR = {
  number: 7,
  title: "Fix login\nand the\tlogout",
  url: "https://github.com/org/r/pull/7",
  updatedAt: "t1",
  createdAt: "t0",
  body: "Adds **rlm\u200F-1.0\u200F-2**.\nSee pro\u200Bject.",
  headRefName: "feat\u202Egnp.exe",
  baseRefName: "main\u2066",
  isDraft: false,
  author: { login: REVIEWER },
};
const ANSWERS: Record<string, unknown> = {
  get_github_issues: { total: 1, issues: [{ number: 3, title: "Crash\r\non \u202Estart", url: "u", updatedAt: "t" }] },
  get_github_pull_requests: { total: 1, pullRequests: [PR] },
  get_github_pull_request_diff: [{ path: "docs/\u202Etxt.exe", status: "A", diff: "+x" }],
  get_github_pull_request_comments: [{ id: 1, body: "LGTM\u200D \u2067ok\u2069", createdAt: "t2", url: "u", author: { login: REVIEWER } }],
};
vi.mock("../../stores/git/commands", () => ({ gitCall: async (name: string) => ANSWERS[name] }));
vi.mock("../../components/diff", () => ({ DiffView: () => null }));

vi.resetModules();
afterAll(() => vi.resetModules());
const { default: GitHubPanel } = await import("./index");

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;
const roots: Root[] = [];
afterEach(() => {
  act(() => roots.splice(0).forEach((r) => r.unmount()));
  document.body.innerHTML = "";
});

// Every text the page gives a person or a reader.
const RAW = /[\u0000-\u0008\u000B-\u001F\u007F-\u009F\u061C\u200B-\u200F\u2028\u2029\u202A-\u202E\u2060-\u2064\u2066-\u2069\uFEFF]/;
function said(root: HTMLElement): string[] {
  const out = [root.textContent ?? ""];
  for (const e of root.querySelectorAll("[aria-label], [title]")) out.push(e.getAttribute("aria-label") ?? "", e.getAttribute("title") ?? "");
  return out;
}
const settle = async () => {
  for (let i = 0; i < 5; i++) await act(async () => await Promise.resolve());
};

describe("the GitHub views", () => {
  it("show every name and text other people wrote by the one rule, in rows, details, comments and accessible names", async () => {
    const host = document.body.appendChild(document.createElement("div"));
    const root = createRoot(host);
    roots.push(root);
    await act(async () => root.render(<GitHubPanel workspaceId="w" />));
    await settle();

    const row = host.querySelector<HTMLElement>(".gh-list li")!;
    // A title's line break and tab are spaces; its deceiving characters stay marks.
    expect(row.getAttribute("aria-label")).toBe("#7 Fix login and the logout");
    expect(row.textContent).toContain("feat<U+202E>gnp.exe → main<U+2066>");
    expect(row.textContent).toContain(`rev<U+202E>weiver`);
    expect(said(host).filter((s) => RAW.test(s))).toEqual([]);

    await act(async () => row.querySelector("button")!.click());
    await settle();
    const details = host.querySelector<HTMLElement>(".gh-pr")!;
    expect(details.querySelector("h3")!.textContent).toBe("#7 Fix login and the logout");
    // The body keeps its line break, as a text does, and marks the rest.
    expect(details.querySelector(".gh-body")!.textContent).toBe("Adds **rlm<U+200F>-1.0<U+200F>-2**.\nSee pro<U+200B>ject.");
    expect(details.querySelector(".gh-files li")!.getAttribute("aria-label")).toBe("docs/<U+202E>txt.exe");
    const comment = details.querySelector<HTMLElement>(".gh-comments li")!;
    expect(comment.textContent).toBe("rev<U+202E>weiver · t2LGTM<U+200D> <U+2067>ok<U+2069>");
    expect(details.textContent).toContain("by rev<U+202E>weiver");
    expect(said(host).filter((s) => RAW.test(s))).toEqual([]);
  });
});
