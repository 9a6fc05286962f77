// The stylesheets as a whole: a colour token that is named is defined, and
// the code colours are defined once (with two sets the one loaded last won,
// so code changed colour with the order the views happened to load in).
import { readdirSync, readFileSync } from "node:fs";
import { join, relative } from "node:path";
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

  // index.html paints the workbench's frame before any stylesheet has loaded,
  // so it carries its own copies of these colours: a theme changed here
  // without them would flash the old colours at every start.
  it("paint the first frame in the theme's own colours, light and dark", () => {
    const page = readFileSync(join(import.meta.dirname, "..", "index.html"), "utf8");
    const styles = readFileSync(join(import.meta.dirname, "styles.css"), "utf8");
    const tokens = (selector: string) => {
      const block = styles.slice(styles.indexOf(`${selector} {`)).split("}")[0]!;
      return (name: string) => block.match(new RegExp(`--${name}:\\s*(#[0-9a-f]+)`))?.[1];
    };
    const [light, dark] = page.split("@media (prefers-color-scheme: dark)");
    const colour = (css: string, selector: string, property: string) =>
      css.match(new RegExp(`\\.${selector} \\{[^}]*?${property}: (#[0-9a-f]+)`))?.[1];
    for (const [name, css, token] of [["light", light!, tokens(":root")], ["dark", dark!, tokens(':root[data-theme="dark"]')]] as const) {
      expect(colour(css, "first-frame", "background"), name).toBe(token("bg"));
      expect(colour(css, "first-frame-sidebar", "background"), name).toBe(token("surface"));
      expect(colour(css, "first-frame-sidebar", "border-right(?:-color)?"), name).toBe(token("border"));
    }
  });

  // Views load on demand: a class styled only in another view's sheet looks
  // right only after that view happened to load. A rule belongs to the class
  // its selector starts with (".a.b" and ".a .b" style "a").
  it("style a class a view uses in its own sheet or the shared one", () => {
    const viewOf = (path: string) => relative(import.meta.dirname, path).match(/^views\/([^/]+)\//)?.[1] ?? "shared";
    const styledBy = new Map<string, Set<string>>();
    for (const { path, text } of all.filter((f) => f.path.endsWith(".css"))) {
      const selectors = text.replace(/\/\*[\s\S]*?\*\//g, "").replace(/\{[^{}]*\}/g, "\n").split(/[\n,]/);
      for (const m of selectors.map((sel) => sel.trim().match(/^\.(-?[A-Za-z_][\w-]*)/)).filter((m) => m !== null)) {
        if (!styledBy.has(m[1]!)) styledBy.set(m[1]!, new Set());
        styledBy.get(m[1]!)!.add(viewOf(path));
      }
    }
    const borrowed: string[] = [];
    for (const { path, text } of all.filter((f) => f.path.endsWith(".tsx") && viewOf(f.path) !== "shared")) {
      const classes = [...text.matchAll(/className=(?:"([^"]*)"|\{`([^`]*)`\})/g)].flatMap((m) => (m[1] ?? m[2]!).replace(/\$\{[^}]*\}/g, " ").split(/\s+/));
      for (const name of new Set(classes)) {
        const owners = styledBy.get(name);
        if (owners && !owners.has("shared") && !owners.has(viewOf(path))) borrowed.push(`${relative(import.meta.dirname, path)}: .${name} from ${[...owners].join(", ")}`);
      }
    }
    expect(borrowed).toEqual([]);
  });
});
