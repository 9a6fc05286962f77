// Every place the page shows a failure goes through the native messages'
// translation: an error paragraph holds a sentence of the page (t(...)) or
// the translated body, never a bare value, and no error notice is made of an
// Error's String() (its "Error: " lead hides the code).
import { readdirSync, readFileSync } from "node:fs";
import { join, relative } from "node:path";
import { describe, expect, it } from "vitest";

const root = join(__dirname, "..");

function sources(dir: string): string[] {
  return readdirSync(dir, { withFileTypes: true }).flatMap((e) => {
    const path = join(dir, e.name);
    if (e.isDirectory()) return sources(path);
    return /\.tsx?$/.test(e.name) && !/\.test\.tsx?$/.test(e.name) ? [path] : [];
  });
}

describe("failures shown in the page", () => {
  const files = sources(root).map((path) => ({ path: relative(root, path), text: readFileSync(path, "utf8") }));

  it("are never a bare value inside an error paragraph", () => {
    const bare: string[] = [];
    // An element whose class names error-text, opened and closed around one {…}.
    const element = /className=(?:"[^"]*\berror-text\b[^"]*"|\{[^}]*\berror-text\b[^}]*\})[^>]*>\s*\{([^{}]*)\}\s*<\//g;
    for (const { path, text } of files)
      for (const match of text.matchAll(element)) {
        const inside = match[1]!.trim();
        if (!/^(?:i18n\.)?t\(/.test(inside)) bare.push(`${path}: {${inside}}`);
      }
    expect(bare).toEqual([]);
  });

  it("never come from String(error) into an error notice or error state", () => {
    const raw = files.flatMap(({ path, text }) =>
      [...text.matchAll(/(?:notify\("error",\s*|set(?:Error|Failure)\()String\(/g)].map(() => path),
    );
    expect(raw).toEqual([]);
  });

  it("are never spliced raw into a status line's text", () => {
    const spliced = files.flatMap(({ path, text }) => [...text.matchAll(/`[^`]*\$\{[\w?.]*(?:lastError|\.error)\}[^`]*`/g)].map((m) => `${path}: ${m[0]}`));
    expect(spliced).toEqual([]);
  });

  // English the page writes itself and hands to a person: a thrown Error's
  // text, a returned sentence, a form check's message. The page's own words
  // come from its strings; a native text is mapped by its rules.
  const englishShapes = [
    /throw new \w*Error\(\s*(["'`])((?:(?!\1).)*[A-Za-z]{3,}(?:(?!\1).)*)\1/g,
    /\breturn\s+(["'`])([A-Z][a-z]*(?: [A-Za-z'’]+){2,}[^"'`]*)\1/g,
    /\berrors?(?:\.\w+|\[\w+\])?\s*[:=]\s*(["'`])([A-Z][a-z]*(?: [A-Za-z'’]+){2,}[^"'`]*)\1/g,
  ];
  // Each with why it is not a sentence a person reads.
  const allowedEnglish: Record<string, string> = {
    // the command's name, a key the error carries (its text is made from the strings)
    "native/invoke.ts: resolve_file_preview_handle": "a command name, not shown",
    // an HTTP status the preview shows under its own translated lead
    "native/invoke.ts: HTTP ${response.status}": "a status code under the preview's lead",
  };
  const textsOwnedElsewhere = /(?:^|\/)strings(?:\.ts$|\/)|^i18n\/(?:en|zh|menuLabels|nativeErrors)\.ts$|^native\/commands\.generated\.ts$/;
  const englishIn = (path: string, text: string) =>
    englishShapes.flatMap((shape) => [...text.matchAll(shape)].map((m) => `${path}: ${m[2]}`)).filter((found) => !(found in allowedEnglish));

  it("are never English the page writes itself", () => {
    const english = files.filter(({ path }) => !textsOwnedElsewhere.test(path)).flatMap(({ path, text }) => englishIn(path, text));
    expect(english).toEqual([]);
  });

  it("the English scan sees thrown, returned and form-check texts", () => {
    const cases: [string, number][] = [
      ['throw new Error("settings are not loaded");', 1],
      ["throw new Error(`Workspace not found: ${id}`);", 1],
      ['if (!ok) return "The base URL must be an http address";', 1],
      ['errors.name = "A name is required";', 1],
      ["errors.authJson = `Invalid auth JSON: ${e}`;", 1],
      ['throw new Error(i18n.t("errors.settingsNotLoaded"));', 0],
      ['return "main";', 0],
      ['errors.name = t("nameRequired");', 0],
    ];
    for (const [source, found] of cases) expect(englishIn("x.ts", source), source).toHaveLength(found);
  });

  it("the scan sees the shapes it looks for", () => {
    const element = /className=(?:"[^"]*\berror-text\b[^"]*"|\{[^}]*\berror-text\b[^}]*\})[^>]*>\s*\{([^{}]*)\}\s*<\//g;
    expect([...'<p className="error-text">{failure}</p>'.matchAll(element)].map((m) => m[1])).toEqual(["failure"]);
    expect([...'<p role="alert" className={ok ? "" : "error-text"}>{message}</p>'.matchAll(element)].map((m) => m[1])).toEqual(["message"]);
    expect("{value?.lastError ? ` · ${value.lastError}` : \"\"}".match(/`[^`]*\$\{[\w?.]*(?:lastError|\.error)\}[^`]*`/g)).toHaveLength(1);
  });
});
