// Rows and controls read as a person expects, in a 1300 px browser window on
// the real daemon: the agents' table keeps each agent and state on one line
// and names OpenCode's models as the composer does; History shows whole
// subjects and their branch labels; Escape in the push dialog's remote field
// closes its suggestions first; the editor's toolbar keeps its labels on one
// line; the sidebar's rows are named by their workspaces; an untracked file
// reads U in Files and in Git; Compare says which side is which; a control
// that is not served here says why on a tap; the login page names the place
// its token is shown. In English and in Chinese.
import { test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { writeFileSync } from "node:fs";
import { join } from "node:path";
import { startConversationBench } from "./conversations_helpers.mjs";
import { withBench } from "./support.mjs";

const NOT_HERE = "Not available here: the daemon does not offer this.";
const SUBJECT = "Discount for members who renew before the end of the month";

// How many lines an element's text takes on screen.
const linesOf = (element) => {
  const range = document.createRange();
  range.selectNodeContents(element);
  return new Set([...range.getClientRects()].filter((r) => r.width > 0).map((r) => Math.round(r.top))).size;
};

test("rows and controls read whole, and say what they are", { timeout: 300000 }, async () => {
  const bench = await startConversationBench("readable-rows", { viewport: { width: 1300, height: 800 } });
  await withBench(bench, async () => {
    const { page, repo } = bench;
    const git = (...args) => execFileSync("git", args, { cwd: repo, encoding: "utf8", env: { ...process.env, GIT_CONFIG_NOSYSTEM: "1", HOME: bench.root } });
    writeFileSync(join(repo, "prices.txt"), "price = 10\n");
    git("add", "prices.txt");
    git("commit", "-q", "-m", "Prices");
    git("checkout", "-q", "-b", "feature/discounts");
    writeFileSync(join(repo, "prices.txt"), "price = 9\n");
    git("commit", "-q", "-am", SUBJECT);
    git("branch", "release-2");
    git("tag", "v1.2");
    git("checkout", "-q", "main");
    writeFileSync(join(repo, "fresh.txt"), "new\n");
    const nav = page.getByRole("navigation", { name: "Workspaces" });

    // The sidebar's row is named by its workspace and describes its state.
    const row = nav.getByRole("button", { name: "proj", exact: true });
    await page.waitForFunction(() => document.querySelector('nav [aria-label="proj"]')?.getAttribute("aria-description") === "connected");
    assert.equal(await nav.getByRole("img", { name: /connected/ }).count(), 0);

    // A control this page is not served shows why on a tap, not only on hover.
    const clone = page.getByRole("button", { name: "New clone" });
    assert.equal(await clone.isDisabled(), true);
    assert.equal(await clone.getAttribute("aria-description"), NOT_HERE);
    // A person's tap reaches it; Playwright's own click waits for an
    // enabled control, which a control marked disabled never becomes.
    await clone.click({ force: true });
    await page.getByRole("status").filter({ hasText: NOT_HERE }).waitFor();
    await bench.screenshot("not-served-told");

    // Settings → Agents: each agent and state on one line; OpenCode's
    // models as the composer lists them.
    await page.getByRole("button", { name: "Settings", exact: true }).click();
    const settings = page.getByRole("dialog", { name: "Settings" });
    await settings.getByRole("navigation").getByRole("button", { name: "Agents", exact: true }).click();
    const table = settings.getByRole("table", { name: "Agents found" });
    const opencode = table.getByRole("row", { name: /OpenCode/ });
    // Detection names none; the composer's list does.
    await opencode.locator(".agents-models").getByRole("listitem").first().waitFor({ timeout: 60000 });
    assert.notEqual((await opencode.locator(".agents-models").innerText()).trim(), "—");
    for (const cells of await table.getByRole("row").all()) {
      const first = cells.locator("th, td").first();
      const text = await first.innerText();
      if (text === "Agent") continue;
      assert.equal(await first.evaluate(linesOf), 1, `${text} on one line`);
      assert.equal(await cells.locator("td").first().evaluate(linesOf), 1, `${text}'s state on one line`);
    }
    // Every model tag stands inside the table's own box: none is cut at the right edge.
    const cut = await table.evaluate((t) => {
      const box = t.closest(".settings-section")?.getBoundingClientRect() ?? document.body.getBoundingClientRect();
      return [...t.querySelectorAll(".agents-models li, th, td")].filter((e) => e.getBoundingClientRect().right > box.right + 0.5).map((e) => e.textContent);
    });
    assert.deepEqual(cut, [], "cut at the right edge");
    await bench.screenshot("agents-table");

    // Settings → Remote → Web service is where the login page sends people.
    await settings.getByRole("navigation").getByRole("button", { name: "Remote", exact: true }).click();
    await settings.getByRole("heading", { name: "Web service" }).waitFor();
    await settings.getByRole("status", { name: "Web service status" }).filter({ hasText: "Running" }).waitFor();
    await page.keyboard.press("Escape");
    await settings.waitFor({ state: "detached" });
    const login = await page.context().newPage();
    await login.goto(`${bench.origin}/login`);
    await login.getByText("The token is shown in the desktop application under Settings → Remote → Web service.", { exact: true }).waitFor();
    await login.close();

    // History: the subject whole, the branch labels beside it, none counted away.
    const tabs = page.getByRole("tablist", { name: "proj" });
    await tabs.getByRole("tab", { name: "Git", exact: true }).click();
    await page.getByRole("tab", { name: "History" }).click();
    const commits = page.getByRole("list", { name: "Commits" });
    const long = commits.getByRole("listitem", { name: SUBJECT });
    await long.waitFor();
    const subject = long.locator(".history-subject");
    assert.equal(await subject.evaluate((e) => e.scrollWidth <= e.clientWidth + 1), true, "the subject is not cut");
    for (const label of ["feature/discounts", "release-2", "v1.2"]) assert.equal(await long.getByText(label, { exact: true }).isVisible(), true, `${label} shows`);
    assert.equal(await long.getByRole("img", { name: /more branches and tags/ }).count(), 0);
    await bench.screenshot("history-whole");

    // Files: the untracked file reads U; the editor's labels stay on one line.
    await tabs.getByRole("tab", { name: "Files" }).click();
    const tree = page.getByRole("tree", { name: "Files" });
    const fresh = tree.getByRole("treeitem", { name: "fresh.txt untracked" });
    await fresh.waitFor();
    assert.equal(await fresh.locator(".git-mark").getAttribute("data-mark"), "U");
    await fresh.click();
    const toolbar = page.getByRole("toolbar", { name: "fresh.txt" });
    for (const name of ["Find and replace", "Go to line", "Save"]) assert.equal(await toolbar.getByRole("button", { name }).evaluate(linesOf), 1, `${name} on one line`);
    await bench.screenshot("files-toolbar");

    // Git: the same file reads U there.
    await tabs.getByRole("tab", { name: "Git", exact: true }).click();
    await page.getByRole("tab", { name: "Changes" }).click();
    await page.getByRole("listitem", { name: "fresh.txt" }).getByText("U", { exact: true }).waitFor();

    // Push: Escape in the remote field closes its suggestions, then the dialog.
    await page.getByRole("button", { name: "Push", exact: true }).click();
    const push = page.getByRole("dialog", { name: "Push" });
    const remote = push.getByRole("combobox", { name: "Remote", exact: true });
    await remote.fill("");
    await push.getByRole("listbox", { name: "Remote", exact: true }).getByRole("option", { name: "origin" }).waitFor();
    await bench.screenshot("push-suggestions");
    await remote.press("Escape");
    await push.getByRole("listbox").waitFor({ state: "detached" });
    assert.equal(await push.isVisible(), true, "the dialog stays");
    await remote.fill("origin");
    await remote.press("Escape");
    await push.waitFor({ state: "detached" });

    // Compare: which side each diff line comes from.
    await page.getByRole("button", { name: /^Branch: main/ }).first().click();
    await page.getByRole("list", { name: "Local branches" }).getByRole("button", { name: "Actions for feature/discounts", exact: true }).click();
    await page.getByRole("menuitem", { name: "Compare" }).click();
    const compare = page.getByRole("dialog", { name: "main compared with feature/discounts" });
    const sides = compare.getByRole("note");
    await sides.filter({ hasText: "Lines marked - are as on main, lines marked + as on feature/discounts." }).waitFor();
    await compare.getByRole("list", { name: "Files changed" }).getByRole("button", { name: /prices\.txt/ }).click();
    const diff = compare.getByRole("region", { name: "Diff of prices.txt" });
    await diff.getByText("price = 9").waitFor();
    // The line only feature/discounts has is the one marked +.
    const sign = await diff.getByRole("row").filter({ hasText: "price = 9" }).first().locator(".diff-sign").first().textContent();
    assert.equal(sign?.trim(), "+", "feature/discounts's line is the added one");
    // And the diff itself names its two sides above its lines.
    const named = diff.getByRole("note", { name: "Which side is which" });
    assert.match(await named.innerText(), /−\s*as on main\s*\+\s*as on feature\/discounts/);
    await bench.screenshot("compare-sides");
    await compare.getByRole("button", { name: "Close" }).click();
    await compare.waitFor({ state: "detached" });
    const branches = page.getByRole("dialog", { name: "Branches" });
    await branches.getByRole("button", { name: "Close" }).click();
    await branches.waitFor({ state: "detached" });
    assert.deepEqual(bench.errors, []);

    // In Chinese: the same sentences in the page's language.
    await page.getByRole("button", { name: "Settings", exact: true }).click();
    await page.getByRole("dialog", { name: "Settings" }).getByRole("combobox", { name: "Language" }).selectOption("zh");
    await page.keyboard.press("Escape");
    await page.getByRole("button", { name: /^分支: main/ }).first().click();
    await page.getByRole("button", { name: "feature/discounts 的操作", exact: true }).last().click();
    await page.getByRole("menuitem", { name: "比较" }).click();
    await page.getByRole("note").filter({ hasText: "标记 - 的行来自 main，标记 + 的行来自 feature/discounts。" }).waitFor();
    await bench.screenshot("compare-sides-zh");
    const zh = await page.context().browser().newContext({ locale: "zh-CN" });
    try {
      const loginZh = await zh.newPage();
      await loginZh.goto(`${bench.origin}/login`);
      await loginZh.getByText("Token 可在桌面端 设置 → 远程 → 网页服务 中获取。", { exact: true }).waitFor();
    } finally {
      await zh.close();
    }
    void row;
    assert.deepEqual(bench.errors, []);
  });
});
