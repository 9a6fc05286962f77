// The main views in both languages against the real daemon: each passes the
// accessibility rules, every text is in the page's language, and names that
// hold direction overrides (a file, a commit) show them instead of being
// reordered by them.
import { test } from "node:test";
import assert from "node:assert/strict";
import { writeFileSync } from "node:fs";
import { join } from "node:path";
import { git } from "./git_helpers.mjs";
import { makeRepo, withWorkbench } from "./support.mjs";

const OVERRIDE = "report\u202Edm.exe";
const LONG_SUBJECT = "Keep the long subjects of commits readable: " + "a-very-long-unbroken-word-".repeat(6) + "and the rest \u202Eof the sentence after it";

const TEXTS = {
  en: {
    workspaces: "Workspaces",
    home: "Home",
    git: "Git",
    files: "Files",
    terminal: "Terminal",
    history: "History",
    settings: "Settings",
    agents: "Agents",
    appearance: "Appearance",
    shortcuts: "Shortcuts",
    commits: "Commits",
    changes: "Changes",
    installed: "Installed",
    modified: "README.md modified",
    noTerminals: /Terminals are not available here/,
  },
  zh: {
    workspaces: "工作区",
    home: "主页",
    git: "Git",
    files: "文件",
    terminal: "终端",
    history: "历史",
    settings: "设置",
    agents: "代理",
    appearance: "外观",
    shortcuts: "快捷键",
    commits: "提交",
    changes: "更改",
    installed: "已安装",
    modified: "README.md 已修改",
    noTerminals: /此处不能使用终端/,
  },
};

for (const language of ["en", "zh"]) {
  test(`the main views are accessible and in the page's language (${language})`, { timeout: 300000 }, async () => {
    await withWorkbench({ name: `views-${language}`, language: language === "zh" ? "zh-CN" : "en-US", settings: { geminiBin: "/nonexistent/gemini" } }, async (bench) => {
      const { page } = bench;
      const T = TEXTS[language];
      const repo = makeRepo(bench.root, "proj");
      writeFileSync(join(repo, OVERRIDE), "hidden\n");
      writeFileSync(join(repo, "app.js"), 'const who = "admin\u202E \u2066// user\u2069";\n');
      git(repo, "add", ".");
      git(repo, "commit", "-q", "-m", LONG_SUBJECT);
      writeFileSync(join(repo, "README.md"), "# proj\n\nchanged\n");
      await bench.rpc.call("add_workspace", { path: repo });
      await page.reload();
      await page.waitForFunction(() => window.__TOLVEX_RENDERER_READY__ === true);
      const nav = page.getByRole("navigation", { name: T.workspaces });
      await nav.getByRole("button", { name: "proj", exact: true }).click();
      const tabs = page.getByRole("tablist", { name: "proj" });
      await tabs.getByRole("tab", { name: T.home }).click();
      await bench.screenshot("home");
      await bench.accessible(`home (${language})`);

      // Git: the changes, then History with the commit's details.
      await tabs.getByRole("tab", { name: T.git }).click();
      await page.getByRole("list", { name: T.changes }).getByRole("listitem", { name: "README.md" }).waitFor();
      await bench.screenshot("git");
      await bench.accessible(`git changes (${language})`);
      await page.getByRole("tab", { name: T.history, exact: true }).click();
      const commits = page.getByRole("list", { name: T.commits });
      const row = commits.getByRole("listitem", { name: /Keep the long subjects/ });
      await row.getByRole("button").click();
      const heading = page.getByRole("heading", { name: /Keep the long subjects/ });
      await heading.waitFor();
      // The subject wraps inside the details instead of running off their edge.
      const box = await heading.evaluate((h) => {
        const side = h.closest(".history-details-side") ?? h.parentElement;
        const r = h.getBoundingClientRect();
        const s = side.getBoundingClientRect();
        return { right: r.right, sideRight: s.right, lines: Math.round(r.height / parseFloat(getComputedStyle(h).lineHeight || "18")), scroll: side.scrollWidth - side.clientWidth };
      });
      assert.ok(box.right <= box.sideRight + 1, `heading ends at ${box.right}, the details at ${box.sideRight}`);
      assert.ok(box.scroll <= 1, "the details do not scroll sideways");
      // The override in the subject shows as a mark, in the list and the heading.
      await heading.getByText("<U+202E>").waitFor();
      await row.getByText("<U+202E>").waitFor();
      // The file whose name holds an override shows it as a mark.
      const files = page.getByRole("list", { name: T.files });
      await files.getByText("<U+202E>").waitFor();
      assert.equal(await files.getByText("reportexe.md").count(), 0);
      await bench.screenshot("history");
      await bench.accessible(`history (${language})`);

      // Files: the tree and a file in the editor.
      await tabs.getByRole("tab", { name: T.files }).click();
      const tree = page.getByRole("tree", { name: T.files });
      // A changed file's row says so in words of the page's language.
      await tree.getByRole("treeitem", { name: T.modified, exact: true }).waitFor();
      await tree.getByRole("treeitem", { name: /report<U\+202E>dm\.exe/ }).waitFor();
      await tree.getByRole("treeitem", { name: "app.js" }).click();
      await page.waitForFunction(() => document.querySelector(".cm-content")?.textContent?.includes("const who"));
      // The editor marks each override and isolate instead of applying it.
      assert.equal(await page.locator(".cm-content .cm-specialChar").count(), 3);
      await bench.screenshot("files");
      await bench.accessible(`files (${language})`);

      // The daemon offers no terminals: the view says so.
      await tabs.getByRole("tab", { name: T.terminal }).click();
      await page.getByText(T.noTerminals).waitFor();
      await bench.screenshot("terminal");
      await bench.accessible(`terminal (${language})`);

      // Settings: the sections a person visits most; the agents' findings in
      // the page's language.
      await page.getByRole("button", { name: T.settings, exact: true }).first().click();
      const dialog = page.getByRole("dialog", { name: T.settings });
      const sections = dialog.getByRole("navigation", { name: T.settings });
      await sections.waitFor();
      await bench.accessible(`settings (${language})`);
      for (const section of [T.appearance, T.shortcuts, T.agents]) {
        await sections.getByRole("button", { name: section, exact: true }).click();
        await dialog.getByRole("heading", { name: section, exact: true }).waitFor();
        await bench.accessible(`settings ${section} (${language})`);
      }
      // Gemini is only on the daemon's own PATH (the pinned agents): it is found there.
      await dialog.getByRole("row").filter({ hasText: "Gemini" }).getByText(T.installed, { exact: true }).waitFor({ timeout: 60000 });
      await bench.screenshot("settings-agents");
      await bench.accessible(`settings agents found (${language})`);
      assert.deepEqual(bench.errors, []);
    });
  });
}
