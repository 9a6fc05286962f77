import { fileURLToPath } from "node:url";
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

// Left to itself the bundler gives every set of modules that the workbench
// shares with a different set of lazy views a chunk of its own: some fifty
// scripts, each a request and an evaluation the sidebar's first paint waits
// for. The modules that the workbench's first paint imports statically go
// into two chunks instead: "base", what another window's first paint (React's
// mount and the about, pet or a detached window's view) imports as well, so
// those windows do not load the workbench; and "workbench", the rest. The
// entry's own imports stay with the entry, so its start-up reads go out
// before either chunk is in; the views and the mount keep chunks of their own
// (the build's manifest names them); what only a lazy view imports stays out
// of both.
const source = (path: string) => fileURLToPath(new URL(path, import.meta.url));
const entryModule = source("./src/main.tsx");
const mountModule = source("./src/mount.tsx");
const workbenchView = source("./src/views/App/index.tsx");

type ChunkName = "base" | "workbench";

function firstPaintChunks(): { plugin: Plugin; chunkOf: (id: string) => ChunkName | null } {
  let plan = new Map<string, ChunkName>();
  const plugin: Plugin = {
    name: "tolvex-first-paint-chunks",
    apply: "build",
    buildEnd(error) {
      if (error) return;
      // The modules a set of roots brings in by static imports alone.
      const reach = (roots: readonly string[]) => {
        const seen = new Set<string>();
        const visit = (id: string) => {
          if (seen.has(id)) return;
          seen.add(id);
          for (const next of this.getModuleInfo(id)?.importedIds ?? []) visit(next);
        };
        roots.forEach(visit);
        return seen;
      };
      // The entry asks for the mount and one view per window label.
      const windows = this.getModuleInfo(entryModule)?.dynamicallyImportedIds ?? [];
      if (!windows.includes(workbenchView) || !windows.includes(mountModule))
        this.error("the entry no longer loads the workbench's view and the mount: the first paint's chunks need their new names");
      const entry = reach([entryModule]);
      const others = reach(windows.filter((id) => id !== workbenchView));
      plan = new Map();
      for (const id of reach([mountModule, workbenchView])) {
        if (entry.has(id) || windows.includes(id)) continue;
        plan.set(id, others.has(id) ? "base" : "workbench");
      }
    },
  };
  return { plugin, chunkOf: (id) => plan.get(id) ?? null };
}
const chunks = firstPaintChunks();

// The service answers only its own names and refuses another site's requests:
// to it, the proxied calls come from its own origin, by its own name.
const proxied = (target: string) => ({ target, changeOrigin: true, ws: true, headers: { origin: target, referer: `${target}/app` } });

// The page is served from the program's own asset table (the desktop's app
// scheme, the daemon's web service): absolute "/assets/" names, no inline
// scripts (the content security policy allows none), one chunk per view.
export default defineConfig({
  base: "/",
  plugins: [...(webService ? [webServiceBridge(webService)] : []), chunks.plugin],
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
    rolldownOptions: {
      output: {
        codeSplitting: {
          groups: [
            { name: "base", test: (id) => chunks.chunkOf(id) === "base", priority: 2, includeDependenciesRecursively: false },
            { name: "workbench", test: (id) => chunks.chunkOf(id) === "workbench", priority: 1, includeDependenciesRecursively: false },
          ],
        },
      },
    },
  },
  test: {
    include: ["src/**/*.test.ts", "src/**/*.test.tsx"],
    environment: "node",
    // The files share one module graph per worker: loading the page's
    // modules and a document once per file cost several times what the tests
    // themselves take. A file resets what it changes (stores, bridge,
    // language, timers), and one that mocks a module loads what it tests
    // afresh after its mocks.
    isolate: false,
    // A unit test asserts what was done (counts, results), never how fast:
    // the limit only ends a test that hangs, however loaded the machine is.
    testTimeout: 120_000,
    hookTimeout: 120_000,
  },
});
