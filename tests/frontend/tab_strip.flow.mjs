// The workspace's tab strip when its tabs scroll, wide and narrow, in English
// and Chinese: a tab partly scrolled out shows no close mark that could be
// taken for its neighbour's (a lone "×" beside Terminal closed a conversation
// out of sight); every close mark names its tab; the chosen tab is whole.
import { test } from "node:test";
import assert from "node:assert/strict";
import { addWorkspace, makeRepo, withWorkbench } from "./support.mjs";

// Every close mark of the strip as the page lays it out now, at the strip's
// scroll position `left` (0…1 of its range): where it is, whether it can be
// seen and whether a click at its centre reaches it.
async function closeMarks(strip, left) {
  return strip.evaluate((list, at) => {
    const scroll = list.querySelector(".tabs-scroll");
    scroll.scrollLeft = Math.round((scroll.scrollWidth - scroll.clientWidth) * at);
    // The page marks the tabs on its scroll event; the geometry is read after it.
    scroll.dispatchEvent(new Event("scroll"));
    const view = scroll.getBoundingClientRect();
    return [...list.querySelectorAll(".tab")]
      .filter((tab) => tab.querySelector(".tab-close"))
      .map((tab) => {
        const close = tab.querySelector(".tab-close");
        const label = tab.querySelector('[role="tab"]');
        const box = close.getBoundingClientRect();
        const labelBox = label.getBoundingClientRect();
        const [x, y] = [box.left + box.width / 2, box.top + box.height / 2];
        const hit = document.elementFromPoint(x, y);
        const overlap = Math.min(box.right, view.right) - Math.max(box.left, view.left);
        return {
          tab: label.textContent.trim(),
          id: label.id,
          x,
          y,
          name: close.getAttribute("aria-label"),
          title: close.getAttribute("title"),
          seen: overlap > 0 && getComputedStyle(close).visibility === "visible",
          reached: hit === close || close.contains(hit),
          closeInTab: box.left >= Math.max(labelBox.left, view.left) - 1 && box.right <= view.right + 1,
          labelWhole: labelBox.left >= view.left - 1 && labelBox.right <= view.right + 1,
          selected: label.getAttribute("aria-selected") === "true",
        };
      });
  }, left);
}

// At a spread of scroll positions (not only where a tab begins): a close mark
// that shows or takes a click lies whole in the strip beside its whole label.
async function checkMarks(strip, where, closeWord) {
  let cut = 0;
  for (const left of [0, 0.13, 0.37, 0.5, 0.71, 0.94, 1]) {
    for (const mark of await closeMarks(strip, left)) {
      const at = `${where}, scrolled to ${left}: the close mark of “${mark.tab}”`;
      assert.equal(mark.name, `${closeWord}${mark.tab}`, `${at} is named ${mark.name}`);
      assert.equal(mark.title, mark.name, `${at} has the tooltip ${mark.title}`);
      if (mark.seen || mark.reached) {
        assert.ok(mark.labelWhole, `${at} ${mark.reached ? "takes a click" : "shows"} while its label is cut by the strip's edge`);
        assert.ok(mark.closeInTab, `${at} lies outside its tab's visible box`);
      }
      if (!mark.labelWhole) cut++;
    }
  }
  // The positions did cut tabs: the strip scrolled, and the checks above saw it.
  assert.ok(cut > 0, `${where}: no tab was ever cut by the strip's edge`);
}

const selectedIsWhole = async (strip, where) => {
  const marks = await closeMarks(strip, await strip.evaluate((list) => {
    const scroll = list.querySelector(".tabs-scroll");
    const range = scroll.scrollWidth - scroll.clientWidth;
    return range > 0 ? scroll.scrollLeft / range : 0;
  }));
  const chosen = marks.find((mark) => mark.selected);
  assert.ok(chosen, `${where}: no scrolling tab is selected`);
  assert.ok(chosen.labelWhole && chosen.seen && chosen.reached, `${where}: the selected “${chosen.tab}” is not whole in view: ${JSON.stringify(chosen)}`);
};

test("a tab scrolled partly out of the strip shows no close mark of its own", { timeout: 240000 }, async () => {
  await withWorkbench({ name: "tab-strip", viewport: { width: 1280, height: 800 } }, async (bench) => {
    const { page } = bench;
    const repo = makeRepo(bench.root, "strip");
    await addWorkspace(page, repo, "strip");
    const strip = page.getByRole("tablist", { name: "strip" });
    const tabCount = () => strip.getByRole("tab").count();

    // The tools Home offers, the sessions list and conversations, until the
    // strip scrolls with room to spare.
    const tools = page.getByRole("navigation", { name: "Tools" }).getByRole("button");
    for (const name of await tools.allTextContents()) {
      await page.getByRole("tab", { name: "Home", exact: true }).click();
      const before = await tabCount();
      await page.getByRole("navigation", { name: "Tools" }).getByRole("button", { name, exact: true }).click();
      await strip.getByRole("tab").nth(before).waitFor();
    }
    await page.getByRole("tab", { name: "Home", exact: true }).click();
    await page.getByRole("region", { name: "Recent sessions" }).getByRole("button", { name: "All sessions" }).click();
    await strip.getByRole("tab", { name: "All sessions", exact: true }).waitFor();
    const scrolls = () => strip.evaluate((list) => {
      const scroll = list.querySelector(".tabs-scroll");
      return scroll.scrollWidth > scroll.clientWidth * 1.5;
    });
    while (!(await scrolls())) {
      const before = await tabCount();
      await page.getByRole("tab", { name: "Home", exact: true }).click();
      await page.getByRole("button", { name: "New conversation" }).click();
      await strip.getByRole("tab").nth(before).waitFor();
      assert.ok(before < 40, "forty tabs and the strip still does not scroll");
    }

    await checkMarks(strip, "1280 px", "Close ");
    // The keyboard walks the strip: each tab it selects is whole in view.
    await strip.getByRole("tab", { name: "Terminal", exact: true }).click();
    const count = await tabCount();
    for (let step = 4; step < count; step++) {
      await page.keyboard.press("ArrowRight");
      await selectedIsWhole(strip, `1280 px, tab ${step + 1} of ${count}`);
    }
    await bench.screenshot("wide-last-selected");
    await strip.evaluate((list) => {
      const scroll = list.querySelector(".tabs-scroll");
      scroll.scrollLeft = Math.round((scroll.scrollWidth - scroll.clientWidth) * 0.37);
    });
    await bench.screenshot("wide-scrolled-between-tabs");

    // A close mark in view closes its own tab.
    const marks = await closeMarks(strip, 0.37);
    const shown = marks.find((mark) => mark.seen && mark.reached);
    assert.ok(shown, `no close mark can be clicked at all: ${JSON.stringify(marks)}`);
    await page.mouse.click(shown.x, shown.y);
    await page.locator(`[id="${shown.id}"]`).waitFor({ state: "detached" });
    assert.equal(await tabCount(), count - 1);

    // Narrow: the sidebar gives way and fewer tabs fit; the selected tab
    // stays in view as the strip narrows.
    await strip.getByRole("tab").last().click();
    await page.setViewportSize({ width: 400, height: 800 });
    await page.getByRole("navigation", { name: "Workspaces" }).waitFor({ state: "hidden" });
    await page.waitForFunction(() => {
      const tab = document.querySelector('.tabs-scroll [role="tab"][aria-selected="true"]')?.parentElement;
      const view = tab?.parentElement.getBoundingClientRect();
      const box = tab?.getBoundingClientRect();
      return box && box.left >= view.left - 1 && box.right <= view.right + 1;
    });
    await selectedIsWhole(strip, "400 px after the resize");
    await checkMarks(strip, "400 px", "Close ");
    await strip.evaluate((list) => {
      const scroll = list.querySelector(".tabs-scroll");
      scroll.scrollLeft = Math.round((scroll.scrollWidth - scroll.clientWidth) * 0.37);
    });
    await bench.screenshot("narrow-scrolled-between-tabs");

    // In Chinese the marks name their tabs in Chinese words.
    await bench.rpc.call("client_store_patch", { store: "app", patch: { language: "zh" } });
    await page.reload();
    await page.waitForFunction(() => window.__TOLVEX_RENDERER_READY__ === true, null, { timeout: 30000 });
    await page.getByRole("tab", { name: "全部会话", exact: true }).waitFor();
    await checkMarks(strip, "400 px in Chinese", "关闭 ");
    await strip.evaluate((list) => {
      const scroll = list.querySelector(".tabs-scroll");
      scroll.scrollLeft = Math.round((scroll.scrollWidth - scroll.clientWidth) * 0.5);
    });
    await bench.screenshot("narrow-chinese");
    assert.deepEqual(bench.errors, []);
  });
});

// Where each tab of the strip is drawn: its box, its label's middle, and
// whether it lies whole inside the strip's view.
const tabBoxes = (strip) =>
  strip.evaluate((list) => {
    const scroll = list.querySelector(".tabs-scroll");
    const view = scroll.getBoundingClientRect();
    // The band the strip's own bar leaves its tabs.
    const bandBottom = view.top + scroll.clientTop + scroll.clientHeight;
    return [...list.querySelectorAll('[role="tab"]')].map((tab) => {
      const box = tab.getBoundingClientRect();
      const label = tab.querySelector(".tab-label").getBoundingClientRect();
      const scrolls = scroll.contains(tab);
      return {
        name: tab.textContent.trim(),
        id: tab.id,
        box: { left: box.left, right: box.right, top: box.top, bottom: box.bottom },
        labelMiddle: (label.top + label.bottom) / 2,
        whole: !scrolls || (box.left >= view.left - 1 && box.right <= view.right + 1),
        belowBand: scrolls && box.bottom > bandBottom + 0.5,
      };
    });
  });

test("every tab of an overflowing strip takes a click anywhere it is drawn", { timeout: 240000 }, async () => {
  // Scroll bars drawn as a person's browser draws them: the strip's bar is
  // what could lie over its tabs.
  await withWorkbench({ name: "tab-strip-clicks", viewport: { width: 1300, height: 800 }, scrollbars: true }, async (bench) => {
    const { page } = bench;
    const repo = makeRepo(bench.root, "clicks");
    await addWorkspace(page, repo, "clicks");
    const strip = page.getByRole("tablist", { name: "clicks" });
    // Ten tabs: Home, Git, Files, Terminal and six conversations.
    while ((await strip.getByRole("tab").count()) < 10) {
      const before = await strip.getByRole("tab").count();
      await page.getByRole("tab", { name: "Home", exact: true }).click();
      await page.getByRole("button", { name: "New conversation" }).click();
      await strip.getByRole("tab").nth(before).waitFor();
    }
    assert.ok(await strip.evaluate((list) => list.querySelector(".tabs-scroll").scrollWidth > list.querySelector(".tabs-scroll").clientWidth), "ten tabs at 1300 px do not overflow the strip");
    await bench.screenshot("ten-tabs-overflowing");

    // The labels of the fixed and the scrolling tabs stand on one line, and
    // no tab reaches into the band of the strip's bar.
    const boxes = await tabBoxes(strip);
    const middle = boxes[0].labelMiddle;
    for (const tab of boxes) {
      assert.ok(Math.abs(tab.labelMiddle - middle) <= 1, `the label of “${tab.name}” stands at ${tab.labelMiddle}, Home's at ${middle}`);
      assert.ok(!tab.belowBand, `“${tab.name}” reaches into the strip's scroll bar: ${JSON.stringify(tab.box)}`);
    }

    // Scrolled to its start, its middle and its end: a real click at the top,
    // the middle and the lower half of each tab in view selects it.
    for (const at of [0, 0.5, 1]) {
      await strip.evaluate((list, to) => {
        const scroll = list.querySelector(".tabs-scroll");
        scroll.scrollLeft = Math.round((scroll.scrollWidth - scroll.clientWidth) * to);
        scroll.dispatchEvent(new Event("scroll"));
      }, at);
      for (const tab of (await tabBoxes(strip)).filter((t) => t.whole)) {
        const { left, right, top, bottom } = tab.box;
        for (const share of [0.2, 0.5, 0.75, 0.92]) {
          // Another tab first, so that each click has something to change.
          const other = tab.name === "Home" ? "Git" : "Home";
          await page.getByRole("tab", { name: other, exact: true }).click();
          await page.mouse.click((left + right) / 2, top + (bottom - top) * share);
          const selected = await page.locator(`[id="${tab.id}"]`).getAttribute("aria-selected");
          assert.equal(selected, "true", `scrolled to ${at}: a click at ${Math.round(share * 100)}% of the height of “${tab.name}” did not select it`);
        }
      }
    }
    await bench.screenshot("lower-half-clicked");
    assert.deepEqual(bench.errors, []);
  });
});
