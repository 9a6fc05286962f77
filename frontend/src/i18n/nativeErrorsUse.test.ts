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

  it("the scan sees the shapes it looks for", () => {
    const element = /className=(?:"[^"]*\berror-text\b[^"]*"|\{[^}]*\berror-text\b[^}]*\})[^>]*>\s*\{([^{}]*)\}\s*<\//g;
    expect([...'<p className="error-text">{failure}</p>'.matchAll(element)].map((m) => m[1])).toEqual(["failure"]);
    expect([...'<p role="alert" className={ok ? "" : "error-text"}>{message}</p>'.matchAll(element)].map((m) => m[1])).toEqual(["message"]);
    expect("{value?.lastError ? ` · ${value.lastError}` : \"\"}".match(/`[^`]*\$\{[\w?.]*(?:lastError|\.error)\}[^`]*`/g)).toHaveLength(1);
  });
});
