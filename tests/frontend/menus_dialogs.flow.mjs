// Menus and dialogs in the browser against the real daemon, as a person
// meets them in the first hour: red items readable, a session row's menu on
// top of the rows below it, Settings closed by its button and by Escape
// after its focus went away, the Branches dialog closed by Escape after a
// checkout, History's "All branches" listing every branch, Ctrl+N landing in
// the message box, and the web service serving this very page stopped only
// after asking.
import { test } from "node:test";
import assert from "node:assert/strict";
import { appendFileSync } from "node:fs";
import { join } from "node:path";
import { git } from "./git_helpers.mjs";
import { newConversation, send, startConversationBench, turnEnded } from "./conversations_helpers.mjs";
import { valueBecomes, withBench } from "./support.mjs";

// The contrast of an element's text with its own background (WCAG ratio).
const contrast = (locator) =>
  locator.evaluate((el) => {
    const rgb = (text) => (text.match(/[\d.]+/g) ?? []).slice(0, 3).map(Number);
    const lum = ([r, g, b]) => {
      const f = (c) => ((c /= 255) <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4);
      return 0.2126 * f(r) + 0.7152 * f(g) + 0.0722 * f(b);
    };
    let node = el;
    let back = "rgba(0, 0, 0, 0)";
    while (node && /rgba\(0, 0, 0, 0\)|transparent/.test(back)) {
      back = getComputedStyle(node).backgroundColor;
      node = node.parentElement;
    }
    const [a, b] = [lum(rgb(getComputedStyle(el).color)), lum(rgb(back))].sort((x, y) => y - x);
    return (a + 0.05) / (b + 0.05);
  });

test("menus and dialogs answer as a person expects", { timeout: 300000 }, async () => {
  await withBench(await startConversationBench("menus-dialogs"), async (bench) => {
    const { page, repo } = bench;
    git(repo, "checkout", "-q", "-b", "other");
    git(repo, "commit", "-q", "--allow-empty", "-m", "Side work on the other branch");
    git(repo, "checkout", "-q", "main");

    // A red item is red text on the menu's own background, readable.
    const nav = page.getByRole("navigation", { name: "Workspaces" });
    await nav.getByRole("button", { name: "Actions for proj" }).click();
    const remove = page.getByRole("menuitem", { name: "Remove" });
    await remove.waitFor();
    assert.ok((await contrast(remove)) >= 3, `Remove is readable (${await contrast(remove)})`);
    await bench.screenshot("remove-item");
    await page.keyboard.press("Escape");
    await remove.waitFor({ state: "detached" });

    // Branches: Escape closes the dialog after a checkout removed the
    // button that had the focus.
    // The agents' set-up the bench wrote (and OpenCode rewrites) stays out of
    // git: a dirty tree would refuse the checkout.
    appendFileSync(join(repo, ".git/info/exclude"), "opencode.json\n.opencode/\n");
    await page.getByRole("tab", { name: "Git" }).click();
    // History with the branch field reading "All branches" lists them all.
    await page.getByRole("tab", { name: "History" }).click();
    const commits = page.getByRole("list", { name: "Commits" });
    await commits.getByRole("listitem", { name: "Side work on the other branch" }).waitFor();
    assert.equal(git(repo, "status", "--porcelain"), "", "a clean tree");
    // A commit's subject keeps its room beside its branch labels.
    const subject = commits.getByRole("listitem", { name: "Side work on the other branch" }).getByText("Side work on the other branch", { exact: true });
    assert.ok((await subject.boundingBox()).width > 100, "the subject is shown beside its labels");
    await bench.screenshot("history-all-branches");
    await page.getByRole("button", { name: /^Branch: / }).click();
    const picker = page.getByRole("dialog", { name: "Branches" });
    const locals = picker.getByRole("list", { name: "Local branches" });
    await locals.getByRole("listitem", { name: "other" }).getByRole("button", { name: "Check out" }).click();
    await locals.getByRole("listitem", { name: "other" }).getByText("current").waitFor();
    await page.keyboard.press("Escape");
    await picker.waitFor({ state: "detached" });
    assert.equal(git(repo, "branch", "--show-current").trim(), "other");
    await page.getByRole("tab", { name: "Home" }).click();

    // Three sessions; the first row's menu lies over the rows after it.
    for (const n of ["one", "two", "three"]) {
      const log = await newConversation(page, "Claude");
      await send(page, `say Session ${n} answered.`);
      await log.getByText(`Session ${n} answered.`, { exact: true }).waitFor({ timeout: 90000 });
      await turnEnded(page);
    }
    const ws = (await bench.rpc.call("list_workspaces"))[0];
    for (;;) {
      const listed = await bench.rpc.call("list_workspace_sessions", { workspaceId: ws.id });
      if (listed.data.length === 3) break;
      await new Promise((resolve) => setTimeout(resolve, 250));
    }
    await page.getByRole("tab", { name: "Home" }).click();
    await page.getByRole("button", { name: "All sessions" }).click();
    const sessions = page.getByRole("region", { name: "Sessions" });
    const actions = sessions.getByRole("button", { name: /^Actions for / });
    await actions.nth(2).waitFor({ timeout: 60000 });
    const firstTitle = (await actions.first().getAttribute("aria-label")).replace(/^Actions for /, "");
    await actions.first().click();
    await bench.screenshot("session-menu");
    // A click that lands on another row fails here: the item must be on top.
    await page.getByRole("menuitem", { name: "Archive" }).click({ timeout: 5000 });
    await sessions.getByRole("button", { name: `Actions for ${firstTitle}` }).waitFor({ state: "detached" });

    // Ctrl+N from the page's body: the new conversation's message box has the keyboard.
    await page.locator("body").click({ position: { x: 600, y: 5 } });
    await page.evaluate(() => document.activeElement instanceof HTMLElement && document.activeElement.blur());
    await page.keyboard.press("Control+n");
    await page.getByRole("tab", { name: "New conversation" }).waitFor();
    await page.waitForFunction(() => document.activeElement?.getAttribute("aria-label") === "Message");
    await page.keyboard.type("typed right away");
    await valueBecomes(page.getByRole("textbox", { name: "Message" }), "typed right away");

    // The listed shortcuts, shipped as they are, from the message box.
    await page.keyboard.press("Control+Shift+P");
    await page.getByRole("button", { name: "Show sidebar" }).waitFor();
    await page.keyboard.press("Control+Shift+P");
    await page.getByRole("button", { name: "Show sidebar" }).waitFor({ state: "detached" });
    const rightPanel = page.getByRole("button", { name: "Toggle right panel" });
    const before = await rightPanel.getAttribute("aria-pressed");
    await page.keyboard.press("Control+Shift+G");
    await page.waitForFunction((was) => document.querySelector('button[aria-label="Toggle right panel"]')?.getAttribute("aria-pressed") !== was, before);

    // Settings: a Close button, and Escape still closes it after "Detect
    // again" took the focus away with its disabled button.
    await page.getByRole("button", { name: "Settings", exact: true }).click();
    const settings = page.getByRole("dialog", { name: "Settings" });
    await settings.getByRole("button", { name: "Close" }).click();
    await settings.waitFor({ state: "detached" });
    await page.getByRole("button", { name: "Settings", exact: true }).click();
    await settings.getByRole("navigation").getByRole("button", { name: "Agents" }).click();
    await settings.getByRole("button", { name: "Detect again" }).click();
    await settings.getByRole("button", { name: "Detect again" }).waitFor();
    await bench.screenshot("settings-agents");
    await page.keyboard.press("Escape");
    await settings.waitFor({ state: "detached" });

    // Web service: this page comes through it, so Stop asks first.
    await page.getByRole("button", { name: "Settings", exact: true }).click();
    await settings.getByRole("navigation").getByRole("button", { name: "Remote" }).click();
    await settings.getByRole("status", { name: "Web service status" }).filter({ hasText: "Running" }).waitFor();
    assert.equal(await settings.getByRole("button", { name: "Start web service" }).isDisabled(), true);
    await settings.getByRole("button", { name: "Stop web service" }).click();
    const ask = page.getByRole("dialog", { name: "Stop the web service?" });
    await ask.waitFor();
    await bench.screenshot("stop-asks");
    await ask.getByRole("button", { name: "Cancel" }).click();
    await ask.waitFor({ state: "detached" });
    assert.equal((await bench.rpc.call("get_web_server_status")).running, true);
    await page.keyboard.press("Escape");
    await settings.waitFor({ state: "detached" });

    assert.deepEqual(bench.errors, []);
  });
});
