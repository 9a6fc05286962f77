// What the browser fetches of the page through the web service: the page and
// the daemon's answers come compressed, and a reload revalidates the page
// (304, nothing sent again) and still shows the workbench.
import { test } from "node:test";
import assert from "node:assert/strict";
import { withWorkbench } from "./support.mjs";

// Every request of the page from now on, with its status as it came over the
// wire (a revalidated answer reaches the page as the stored 200).
async function networkLog(page) {
  const cdp = await page.context().newCDPSession(page);
  await cdp.send("Network.enable");
  const byId = new Map();
  cdp.on("Network.requestWillBeSent", (e) => byId.set(e.requestId, { url: e.request.url, method: e.request.method, type: e.type }));
  cdp.on("Network.responseReceived", (e) => {
    const r = byId.get(e.requestId);
    if (!r) return;
    r.status = e.response.status;
    r.headers = Object.fromEntries(Object.entries(e.response.headers).map(([k, v]) => [k.toLowerCase(), v]));
  });
  cdp.on("Network.responseReceivedExtraInfo", (e) => {
    const r = byId.get(e.requestId);
    if (r) r.wireStatus = e.statusCode;
  });
  cdp.on("Network.loadingFinished", (e) => {
    const r = byId.get(e.requestId);
    if (r) r.done = true;
  });
  return { requests: () => [...byId.values()], reset: () => byId.clear() };
}

test("the page and its answers come compressed, and a reload revalidates the page", { timeout: 180000 }, async () => {
  await withWorkbench({ name: "page-transfer" }, async (bench) => {
    const { page } = bench;
    const log = await networkLog(page);
    const ready = () => page.waitForFunction(() => window.__TOLVEX_RENDERER_READY__ === true, null, { timeout: 30000 });
    // The first reload is of the address the page moved to (its token taken
    // out), the second of the very page the browser holds.
    for (let round = 1; round <= 2; round++) {
      log.reset();
      await page.reload();
      await ready();
      await page.getByRole("navigation", { name: "Workspaces" }).waitFor();
    }
    // The page's own calls to the daemon are answered before it is idle.
    await page.waitForFunction(() => performance.getEntriesByType("resource").some((e) => e.name.includes("/api/rpc")), null, { timeout: 30000 });
    await page.waitForLoadState("networkidle");
    const requests = log.requests();
    const documents = requests.filter((r) => r.type === "Document");
    assert.equal(documents.length, 1, JSON.stringify(documents));
    assert.equal(documents[0].wireStatus, 304, `the page is revalidated: ${JSON.stringify(documents[0])}`);
    // Chromium takes brotli only from some origins; gzip otherwise.
    assert.match(documents[0].headers.etag ?? "", /-(br|gz)"$/, "the validator of a compressed form");

    const rpc = requests.filter((r) => r.url.endsWith("/api/rpc") && r.done);
    assert.ok(rpc.length > 0, "the page called the daemon");
    for (const r of rpc) assert.match(r.headers.vary ?? "", /Accept-Encoding/, r.url);
    assert.ok(rpc.some((r) => ["br", "gzip"].includes(r.headers["content-encoding"])), `a larger answer came compressed: ${JSON.stringify(rpc.map((r) => r.headers["content-encoding"] ?? "identity"))}`);
    // The page works on compressed answers: its lists are read and shown.
    const listed = await page.evaluate(() => window.__TOLVEX_IPC__.invoke("get_app_settings", {}).then((s) => typeof s));
    assert.equal(listed, "object");
    assert.deepEqual(bench.errors, []);
    await bench.screenshot("after-reload");
  });
});
