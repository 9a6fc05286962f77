import { defineConfig, type Plugin } from "vitest/config";

// `TOLVEX_WEB_URL=http://127.0.0.1:3080 npx vite` serves the page from its
// sources with live reload, its calls and events passed on to that running web
// service. The service's own bridge script (the page's road to the daemon) is
// taken from its /app page, so the page behaves as it does when served there.
const webService = process.env.TOLVEX_WEB_URL?.replace(/\/+$/, "");

function webServiceBridge(target: string): Plugin {
  return {
    name: "tolvex-web-service-bridge",
    apply: "serve",
    async transformIndexHtml(html) {
      const page = await (await fetch(`${target}/app`)).text();
      const bridge = [...page.matchAll(/<script>([\s\S]*?)<\/script>/g)].map((m) => m[1] ?? "").find((s) => s.includes("__TOLVEX_IPC__"));
      if (!bridge) throw new Error(`no bridge script in ${target}/app: is the web service running there?`);
      return html.replace("</head>", `<script>${bridge}</script></head>`);
    },
  };
}

// The service answers only its own names and refuses another site's requests:
// to it, the proxied calls come from its own origin, by its own name.
const proxied = (target: string) => ({ target, changeOrigin: true, ws: true, headers: { origin: target, referer: `${target}/app` } });

// The page is served from the program's own asset table (the desktop's app
// scheme, the daemon's web service): absolute "/assets/" names, no inline
// scripts (the content security policy allows none), one chunk per view.
export default defineConfig({
  base: "/",
  plugins: webService ? [webServiceBridge(webService)] : [],
  server: webService
    ? { proxy: { "/api": proxied(webService), "/ws": proxied(webService), "/login": proxied(webService), "/welcome": proxied(webService) } }
    : undefined,
  build: {
    outDir: process.env.TOLVEX_FRONTEND_OUT ?? "dist",
    emptyOutDir: true,
    target: "es2022",
    modulePreload: { polyfill: false },
    assetsInlineLimit: 0,
    sourcemap: false,
    // Read by bench/frontend_first_paint.mjs: which chunks the first paint loads.
    manifest: "build-manifest.json",
    reportCompressedSize: false,
    chunkSizeWarningLimit: 2048,
  },
  test: {
    include: ["src/**/*.test.ts", "src/**/*.test.tsx"],
    environment: "node",
    // A unit test asserts what was done (counts, results), never how fast:
    // the limit only ends a test that hangs, however loaded the machine is.
    testTimeout: 120_000,
    hookTimeout: 120_000,
  },
});
