// Rows a person can read and dialogs a person can close, in the browser
// against the real daemon: History's subjects read before their branch
// labels, which stay whole with a count of the rest; About, its release
// notes and the documentation each have a Close button; on a phone the tab
// strip scrolls the conversations only, Home, Git and Files stay, and a long
// title keeps its tab's close mark in view.
import { test } from "node:test";
import assert from "node:assert/strict";
import { git } from "./git_helpers.mjs";
import { newConversation, send, startConversationBench, turnEnded } from "./conversations_helpers.mjs";
import { checkAccessibility, withBench } from "./support.mjs";

// Whether an element shows all of its own text (nothing cut to "…").
const whole = (locator) => locator.evaluate((el) => el.scrollWidth <= el.clientWidth + 1);
const inView = async (page, locator) => {
  const box = await locator.boundingBox();
  const width = page.viewportSize().width;
  return !!box && box.x >= 0 && box.x + box.width <= width + 1;
};

test("rows read whole and dialogs close by a button", { timeout: 300000 }, async () => {
  await withBench(await startConversationBench("rows-and-closing", { viewport: { width: 1280, height: 800 } }), async (bench) => {
    const { page, repo } = bench;
    const subjectText = "Read nested lists";
    git(repo, "commit", "-q", "--allow-empty", "-m", subjectText);
    const branches = ["main-line-release", "origin-tracking-topic", "feature/nested-lists", "review/parser-second-pass", "hotfix/lists"];
    for (const name of branches) git(repo, "branch", name);

    // History: the subject in full, then whole labels and the count of the rest.
    await page.getByRole("tab", { name: "Git" }).click();
    await page.getByRole("tab", { name: "History" }).click();
    const row = page.getByRole("list", { name: "Commits" }).getByRole("listitem", { name: subjectText });
    await row.waitFor();
    assert.equal(await whole(row.getByText(subjectText, { exact: true })), true, "the subject is not cut");
    const more = row.getByRole("img", { name: /^\d+ more branches and tags: / });
    await more.waitFor();
    const hidden = Number((await more.textContent()).replace("+", ""));
    // A label is either shown whole on the row's line or out of sight and counted.
    const line = await row.boundingBox();
    let shown = 0;
    for (const name of [...branches, "main"]) {
      const label = row.getByText(name, { exact: true });
      const box = await label.boundingBox();
      if (!box || box.y >= line.y + line.height || !(await label.isVisible())) continue;
      shown++;
      assert.equal(await whole(label), true, `${name} is whole`);
    }
    // Every label is shown or counted, main's among them.
    assert.ok(hidden >= 1 && shown + hidden >= branches.length + 1, `${shown} shown, ${hidden} counted`);
    await bench.screenshot("history-labels");

    // About, its release notes and the documentation: each closes by a button.
    await page.getByRole("navigation", { name: "Workspaces" }).getByRole("button", { name: "About" }).click();
    const about = page.getByRole("dialog", { name: "About" });
    await about.getByRole("button", { name: "Release notes" }).click();
    const notes = page.getByRole("dialog", { name: "Release notes" });
    await notes.waitFor();
    await checkAccessibility(page, "release notes");
    await notes.getByRole("button", { name: "Close" }).click();
    await notes.waitFor({ state: "detached" });
    await page.getByRole("navigation", { name: "Workspaces" }).getByRole("button", { name: "About" }).click();
    await about.waitFor();
    await checkAccessibility(page, "about");
    await about.getByRole("button", { name: "Close" }).click();
    await about.waitFor({ state: "detached" });
    await page.getByRole("button", { name: "Settings", exact: true }).click();
    const settings = page.getByRole("dialog", { name: "Settings" });
    await settings.getByRole("button", { name: "Documentation" }).click();
    const docs = page.getByRole("dialog", { name: "Documentation" });
    await docs.getByRole("button", { name: "Close" }).click();
    await docs.waitFor({ state: "detached" });
    await settings.getByRole("button", { name: "Close" }).click();
    await settings.waitFor({ state: "detached" });

    // Conversations enough to overflow a phone's strip, one with a long title.
    const long = "say Explain every step of the nested list parser in detail";
    await newConversation(page, "Claude");
    await send(page, long);
    await turnEnded(page);
    for (let i = 0; i < 4; i++) await newConversation(page, "Claude");
    await page.setViewportSize({ width: 390, height: 800 });
    // Made narrow, the page has put its sidebar away.
    await page.getByRole("navigation", { name: "Workspaces" }).waitFor({ state: "hidden" });
    const strip = page.getByRole("tablist", { name: "proj" });
    const longTab = strip.getByRole("tab", { name: /^say Explain every step/ });
    await longTab.click();
    await longTab.scrollIntoViewIfNeeded();
    // Its close mark is inside the strip beside it, not pushed out.
    const title = await longTab.getAttribute("title");
    assert.equal(await inView(page, page.getByTitle(`Close ${title}`)), true, "the long tab's × is in view");
    // Scrolled to the strip's end, Home, Git and Files are still in view.
    await strip.getByRole("tab", { name: "New conversation" }).last().scrollIntoViewIfNeeded();
    for (const name of ["Home", "Git", "Files"]) assert.equal(await inView(page, strip.getByRole("tab", { name, exact: true })), true, `${name} stays in view`);
    await bench.screenshot("phone-tabs");
    await checkAccessibility(page, "phone tabs");
    assert.deepEqual(bench.errors, []);
  });
});
