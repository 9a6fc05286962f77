// The test files of a worker share one module graph (vite.config.ts). A file
// that loads the page's modules afresh (vi.resetModules) leaves those
// modules, with whatever their stores hold, to every file that runs after it
// in the same worker; which files those are depends on how many workers the
// machine runs. So such a file resets the graph again once it is done.
import { readdirSync, readFileSync } from "node:fs";
import { join, relative } from "node:path";
import { describe, expect, it } from "vitest";

const root = __dirname;

function testFiles(dir: string): string[] {
  return readdirSync(dir, { withFileTypes: true }).flatMap((e) => {
    const path = join(dir, e.name);
    if (e.isDirectory()) return testFiles(path);
    return /\.test\.tsx?$/.test(e.name) ? [path] : [];
  });
}

describe("a test file that loads the page's modules afresh", () => {
  it("leaves fresh modules behind, not its own", () => {
    const leaving = testFiles(root)
      .map((path) => ({ path: relative(root, path), text: readFileSync(path, "utf8") }))
      .filter(({ text }) => /\bvi\.resetModules\(\)/.test(text) && !/\bafterAll\(\(\) => vi\.resetModules\(\)\)/.test(text))
      .map(({ path }) => path);
    expect(leaving).toEqual([]);
  });
});
