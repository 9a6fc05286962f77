// What lies over what, in the browser against the real daemon: a card's
// conversation beside the kanban board (or below it, where the board is
// narrow) leaves every column in sight, Done included; a page made narrow closes the sidebar drawer that would lie over
// its content, and made wide again shows the sidebar as it was; the narrow
// drawer opened or closed leaves the wide page's choice as the wide page made it.
import { test } from "node:test";
import assert from "node:assert/strict";
import { addWorkspace, makeRepo, withWorkbench } from "./support.mjs";

const serious = (violations) => violations.filter((v) => v.impact === "critical" || v.impact === "serious");

test("panes and drawers leave the content in sight", { timeout: 240000 }, async () => {
  await withWorkbench({ name: "layout-fits", viewport: { width: 1280, height: 800 } }, async (bench) => {
    const { page } = bench;
    const repo = makeRepo(bench.root, "board");
    await addWorkspace(page, repo, "board");

    // A card's conversation opened beside the board.
    await page.getByRole("navigation", { name: "Tools" }).getByRole("button", { name: "Kanban" }).click();
    await page.getByRole("button", { name: "New card" }).click();
    const dialog = page.getByRole("dialog", { name: "New card" });
    await dialog.getByRole("textbox", { name: "Title" }).fill("Tidy the readme");
    await dialog.getByRole("button", { name: "Create" }).click();
    const todo = page.getByRole("list", { name: "To do" });
    await todo.getByRole("listitem", { name: "Tidy the readme" }).getByRole("button", { name: "Start conversation" }).click();
    const pane = page.getByRole("region", { name: "Conversation of Tidy the readme" });
    await pane.waitFor();
    const box = async (locator) => locator.evaluate((el) => el.getBoundingClientRect().toJSON());
    // The column's own box, not its list of cards.
    const done = page.locator(".kb-column").filter({ has: page.getByRole("list", { name: "Done" }) });
    const [doneBox, paneBox] = [await box(done), await box(pane)];
    assert.ok(doneBox.right <= paneBox.left + 1, `Done (${doneBox.left}–${doneBox.right}) runs under the pane from ${paneBox.left}`);
    const columns = await box(page.locator(".kb-columns"));
    assert.ok(doneBox.right <= columns.right + 1, "Done is scrolled out of the board's sight");
    // The card names its agent as a person reads it.
    await page.getByRole("status", { name: "State of Tidy the readme" }).filter({ hasText: /· Claude$/ }).waitFor();
    await bench.screenshot("kanban-pane-beside-done");
    assert.deepEqual(serious(await bench.accessible("kanban with a conversation pane")), []);

    // Made narrow, the page shows its content; the drawer is one tap away.
    const sidebar = page.getByRole("navigation", { name: "Workspaces" });
    assert.equal(await sidebar.isVisible(), true);
    await page.setViewportSize({ width: 700, height: 800 });
    await sidebar.waitFor({ state: "hidden" });
    const covered = await page.evaluate(() => {
      const el = document.elementFromPoint(120, 400);
      return el?.closest("main") ? null : (el?.outerHTML.slice(0, 120) ?? "nothing");
    });
    assert.equal(covered, null, "the content at the left is under something");
    // The board too narrow for both side by side: the pane goes below the columns.
    const [narrowDone, narrowPane] = [await box(done), await box(pane)];
    assert.ok(narrowDone.right <= 700 && (narrowDone.bottom <= narrowPane.top + 1 || narrowDone.right <= narrowPane.left + 1), `Done ${JSON.stringify(narrowDone)} lies under the pane ${JSON.stringify(narrowPane)}`);
    await bench.screenshot("narrow-content-shown");
    assert.deepEqual(serious(await bench.accessible("narrow page")), []);

    // Wide again: the sidebar is where it was kept.
    await page.setViewportSize({ width: 1280, height: 800 });
    await sidebar.waitFor();
    await bench.screenshot("wide-again");

    // The drawer opened and closed again while narrow: wide, the sidebar is
    // still shown, as the wide page left it.
    const show = page.getByRole("button", { name: "Show sidebar" });
    const hide = page.getByRole("button", { name: "Hide sidebar" });
    await page.setViewportSize({ width: 700, height: 800 });
    await sidebar.waitFor({ state: "hidden" });
    await show.click();
    await sidebar.waitFor();
    await bench.screenshot("narrow-drawer-open");
    assert.deepEqual(serious(await bench.accessible("the narrow page's sidebar drawer")), []);
    await hide.click();
    await sidebar.waitFor({ state: "hidden" });
    await page.setViewportSize({ width: 1280, height: 800 });
    await sidebar.waitFor();
    // Hidden from the wide page, then opened as a drawer while narrow: wide
    // again, it stays hidden.
    await hide.click();
    await sidebar.waitFor({ state: "hidden" });
    await page.setViewportSize({ width: 700, height: 800 });
    await show.click();
    await sidebar.waitFor();
    await page.setViewportSize({ width: 1280, height: 800 });
    await show.waitFor();
    assert.equal(await sidebar.isVisible(), false, "the narrow drawer's opening changed the wide page's choice");
    await bench.screenshot("wide-sidebar-kept-hidden");
    assert.deepEqual(bench.errors, []);
  });
});
