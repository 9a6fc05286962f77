import { defineConfig } from "vitest/config";

// The page is served from the program's own asset table (the desktop's app
// scheme, the daemon's web service): absolute "/assets/" names, no inline
// scripts (the content security policy allows none), one chunk per view.
export default defineConfig({
  base: "/",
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
    // A test asserts what is done, not how fast: on a machine busy with a
    // parallel build the default 5 s ran out for tests that pass alone.
    testTimeout: 60_000,
  },
});
