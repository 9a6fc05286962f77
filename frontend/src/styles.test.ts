// The stylesheets as a whole: a colour token that is named is defined, and
// the code colours are defined once (with two sets the one loaded last won,
// so code changed colour with the order the views happened to load in).
import { readdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";

function files(dir: string, out: string[] = []): string[] {
  for (const entry of readdirSync(dir, { withFileTypes: true })) {
    const path = join(dir, entry.name);
    if (entry.isDirectory()) files(path, out);
    else if (/\.(css|tsx?)$/.test(entry.name) && !entry.name.includes(".test.")) out.push(path);
  }
  return out;
}

const all = files(import.meta.dirname).map((path) => ({ path, text: readFileSync(path, "utf8") }));

describe("stylesheets", () => {
  it("name only custom properties that are defined", () => {
    const defined = new Set<string>();
    for (const { text } of all) {
      for (const m of text.matchAll(/(?:^|[\s;{])(--[\w-]+)\s*:/g)) defined.add(m[1]!);
      for (const m of text.matchAll(/setProperty\("(--[\w-]+)"/g)) defined.add(m[1]!);
    }
    const missing = all.flatMap(({ path, text }) => [...text.matchAll(/var\((--[\w-]+)/g)].filter((m) => !defined.has(m[1]!)).map((m) => `${path}: ${m[1]}`));
    expect(missing).toEqual([]);
  });

  it("define each code colour in one stylesheet", () => {
    const where = new Map<string, Set<string>>();
    for (const { path, text } of all.filter((f) => f.path.endsWith(".css"))) {
      for (const m of text.matchAll(/\.tok-[\w-]+/g)) {
        if (!where.has(m[0])) where.set(m[0], new Set());
        where.get(m[0])!.add(path);
      }
    }
    const twice = [...where].filter(([, paths]) => paths.size > 1).map(([name, paths]) => `${name}: ${[...paths].join(", ")}`);
    expect(twice).toEqual([]);
  });
});
