// Who the web service answers: another page the user has open (served from
// another loopback origin) fires images and fetches with guessed tokens at
// it, and the signed-in page keeps working; a link with another token never
// replaces the stored one; and when the service does refuse, the page and the
// login page say why in words, in their language.
import { test } from "node:test";
import assert from "node:assert/strict";
import { createServer } from "node:http";
import { join } from "node:path";
import { checkAccessibility, valueBecomes, withWorkbench } from "./support.mjs";

const KEY = "ravik_web_token";

// A page of someone else's on another loopback port: it loads each URL as an
// image and as a no-cors fetch, and names in its title how many finished.
function serveForeignPage(targets) {
  const html = `<!doctype html><html lang="en"><head><title>loading</title></head><body><main><h1>Another site</h1></main><script>
    const targets = ${JSON.stringify(targets)};
    let done = 0;
    const finish = () => { if (++done === targets.length * 3) document.title = "done " + done; };
    for (const url of targets) {
      const img = new Image(); img.onload = img.onerror = finish; img.src = url;
      const quiet = new Image(); quiet.referrerPolicy = "no-referrer"; quiet.onload = quiet.onerror = finish; quiet.src = url + "&quiet=1";
      fetch(url, { mode: "no-cors", credentials: "include" }).then(finish, finish);
    }
  </script></body></html>`;
  const server = createServer((request, response) => {
    response.writeHead(200, { "Content-Type": "text/html; charset=utf-8" });
    response.end(html);
  });
  return new Promise((resolve) => server.listen(0, "127.0.0.1", () => resolve(server)));
}

async function ping(origin, token) {
  return (await fetch(`${origin}/api/ping?token=${encodeURIComponent(token)}`)).status;
}

async function pageCalls(page, count) {
  return page.evaluate(
    (n) =>
      Promise.all(
        Array.from({ length: n }, () =>
          window.__TOLVEX_IPC__.invoke("list_workspaces", {}).then(
            (list) => `answered ${list.length}`,
            (error) => `failed: ${String(error)}`,
          ),
        ),
      ),
    count,
  );
}

test("another page's guesses never lock the signed-in page out, nor count", { timeout: 240000 }, async () => {
  await withWorkbench({ name: "web-access" }, async (bench) => {
    const { page, origin } = bench;
    const targets = Array.from({ length: 12 }, (_, i) => `${origin}/api/ping?token=guess${i}`);
    const foreign = await serveForeignPage(targets);
    try {
      const foreignPort = foreign.address().port;
      const other = await page.context().newPage();
      // Same site (another port of 127.0.0.1) and another site (localhost).
      for (const host of ["127.0.0.1", "localhost"]) {
        await other.goto(`http://${host}:${foreignPort}/`);
        await other.waitForFunction(() => document.title.startsWith("done"), null, { timeout: 60000 });
      }
      await other.close();

      // None of them counted: one wrong token is answered 401, not 429.
      assert.equal(await ping(origin, "wrong"), 401);
      await page.reload();
      await page.waitForFunction(() => window.__TOLVEX_RENDERER_READY__ === true);
      assert.deepEqual(await pageCalls(page, 4), Array(4).fill("answered 0"));
      assert.equal(await page.getByRole("alert").count(), 0);

      // Unmarked wrong tokens (a local program's) lock the address out...
      for (let i = 0; i < 10; i++) await ping(origin, `wrong-${i}`);
      assert.equal(await ping(origin, "wrong"), 429);
      // ...but never the right token: the page reloads and works.
      await page.reload();
      await page.waitForFunction(() => window.__TOLVEX_RENDERER_READY__ === true);
      assert.deepEqual(await pageCalls(page, 4), Array(4).fill("answered 0"));
      await page.getByRole("navigation", { name: "Workspaces" }).waitFor();
      assert.equal(await page.getByRole("alert").count(), 0);
      await bench.screenshot("working-while-guesses-are-held-off");

      // A page whose stored token is wrong while the address is held off says so.
      await page.evaluate((key) => localStorage.setItem(key, "not-the-token"), KEY);
      await page.reload();
      // (The sidebar's alert: a notice that what the page keeps could not be
      // saved may give the same cause beside it.)
      const alert = page.getByRole("region", { name: "Sidebar" }).getByRole("alert").filter({ hasText: "holding off this address" });
      await alert.waitFor();
      await bench.screenshot("refused-in-words");
      // The login page says it too, for a wrong token while held off.
      await page.goto(`${origin}/login`);
      await page.getByRole("textbox", { name: "Access Token" }).fill("still-not-the-token");
      await page.getByRole("button", { name: "Connect" }).click();
      await page.getByRole("alert").filter({ hasText: "Too many wrong tokens came from this address" }).waitFor();
      await bench.screenshot("login-held-off");
      await page.evaluate(([key, token]) => localStorage.setItem(key, token), [KEY, bench.token]);
    } finally {
      foreign.close();
    }
  });
});

test("a link with another token offers it on the login page and keeps the stored one", { timeout: 180000 }, async () => {
  await withWorkbench({ name: "web-access-link" }, async (bench) => {
    const { page, origin, token } = bench;
    for (const path of ["/", "/app", "/welcome"]) {
      await page.goto(`${origin}${path}?token=someone-elses`);
      await page.waitForURL((url) => url.pathname === "/login");
      assert.equal(await page.evaluate((key) => localStorage.getItem(key), KEY), token, path);
      await valueBecomes(page.getByRole("textbox", { name: "Access Token" }), "someone-elses", path);
      assert.ok(!page.url().includes("someone-elses"), "the token leaves the address");
    }
    await bench.accessible("login offered another token");
    // Connecting with it is refused in words and stores nothing.
    await page.getByRole("button", { name: "Connect" }).click();
    await page.getByRole("alert").filter({ hasText: "The token is not valid" }).waitFor();
    assert.equal(await page.evaluate((key) => localStorage.getItem(key), KEY), token);
    // The same token as stored goes straight on.
    await page.goto(`${origin}/?token=${encodeURIComponent(token)}`);
    await page.waitForFunction(() => window.__TOLVEX_RENDERER_READY__ === true);
    assert.equal(new URL(page.url()).pathname, "/app");
  });
});

test("the login page speaks the browser's language, or the one the page stored", { timeout: 180000 }, async () => {
  await withWorkbench({ name: "web-access-language" }, async (bench) => {
    const context = await bench.page.context().browser().newContext({ locale: "zh-CN" });
    try {
      const page = await context.newPage();
      await page.goto(`${bench.origin}/login`);
      assert.equal(await page.evaluate(() => document.documentElement.lang), "zh-CN");
      await page.getByRole("textbox", { name: "访问 Token" }).fill("wrong-token");
      await page.getByRole("button", { name: "连接" }).click();
      await page.getByRole("alert").filter({ hasText: "Token 无效，请检查后重试。" }).waitFor();
      await checkAccessibility(page, "login in Chinese");
      await page.screenshot({ path: join(process.env.TOLVEX_TEST_OUTPUT ?? bench.root, "web-access-language", "login-zh.png") });
      // The language chosen in the workbench wins over the browser's.
      await page.evaluate(() => localStorage.setItem("tolvex.client.app", JSON.stringify({ language: "en" })));
      await page.reload();
      assert.equal(await page.evaluate(() => document.documentElement.lang), "en");
      await page.getByRole("textbox", { name: "Access Token" }).fill("");
      await page.getByRole("button", { name: "Connect" }).click();
      await page.getByRole("alert").filter({ hasText: "Enter the token." }).waitFor();
    } finally {
      await context.close();
    }
  });
});
