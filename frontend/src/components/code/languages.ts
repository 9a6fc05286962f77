// The languages code is coloured in: CodeMirror's language descriptions and
// parsers, found by a file's name (diffs) or by a fence's language name
// (messages). Nothing of it loads before the first use, and each language
// loads once, whichever highlighter asks for it first.
import type { LanguageDescription } from "@codemirror/language";

export type Span = [from: number, to: number, className: string];
// The highlighter's spans of a text ("tok-…" classes), in order.
export type Parse = (text: string) => Span[];

type Kit = {
  languages: readonly LanguageDescription[];
  match: typeof LanguageDescription;
  highlight: typeof import("@lezer/highlight");
};

let kit: Promise<Kit> | null = null;
const parsers = new Map<LanguageDescription, Promise<Parse | null>>();

function loadKit(): Promise<Kit> {
  kit ??= Promise.all([import("@codemirror/language-data"), import("@codemirror/language"), import("@lezer/highlight")]).then(
    ([data, language, highlight]) => ({ languages: data.languages, match: language.LanguageDescription, highlight }),
    (error: unknown) => {
      // A chunk that failed to arrive is fetched again by the next use.
      kit = null;
      throw error;
    },
  );
  return kit;
}

function parserOf(kit: Kit, description: LanguageDescription | null): Promise<Parse | null> {
  if (!description) return Promise.resolve(null);
  let found = parsers.get(description);
  if (!found) {
    const { highlightTree, classHighlighter } = kit.highlight;
    found = description
      .load()
      .then((support): Parse => {
        const parser = support.language.parser;
        return (text) => {
          const spans: Span[] = [];
          highlightTree(parser.parse(text), classHighlighter, (from, to, classes) => spans.push([from, to, classes]));
          return spans;
        };
      })
      // A language that fails to load leaves its code plain, and is not retried.
      .catch(() => null);
    parsers.set(description, found);
  }
  return found;
}

// The parser of a file's language, by its name ("src/main.rs"); null when
// none is known.
export async function parserForFile(path: string): Promise<Parse | null> {
  const k = await loadKit();
  return parserOf(k, k.match.matchFilename(k.languages, path.split("/").pop() ?? path));
}

// The parser of a language named as a code fence names it ("ts", "python").
export async function parserForName(name: string): Promise<Parse | null> {
  const k = await loadKit();
  return parserOf(k, k.match.matchLanguageName(k.languages, name, true));
}
