// Code in messages highlighted with the editor's own parsers: the language is
// found among CodeMirror's language descriptions and loaded on first use.
import { classHighlighter, highlightTree } from "@lezer/highlight";
import type { LanguageDescription } from "@codemirror/language";

let descriptions: Promise<readonly LanguageDescription[]> | null = null;

async function findLanguage(name: string): Promise<LanguageDescription | null> {
  descriptions ??= Promise.all([import("@codemirror/language-data"), import("@codemirror/language")]).then(([data]) => data.languages);
  const all = await descriptions;
  const { LanguageDescription: LD } = await import("@codemirror/language");
  return LD.matchLanguageName(all, name, true);
}

// Replaces the code element's text with highlighted spans (classes "tok-…").
export async function highlightCode(code: HTMLElement): Promise<void> {
  const lang = code.dataset.lang;
  if (!lang || code.dataset.highlighted) return;
  code.dataset.highlighted = "1";
  const description = await findLanguage(lang);
  if (!description) return;
  const support = await description.load();
  const text = code.textContent ?? "";
  const tree = support.language.parser.parse(text);
  const out = document.createDocumentFragment();
  let at = 0;
  highlightTree(tree, classHighlighter, (from, to, classes) => {
    if (from > at) out.append(text.slice(at, from));
    const span = document.createElement("span");
    span.className = classes;
    span.textContent = text.slice(from, to);
    out.append(span);
    at = to;
  });
  if (at < text.length) out.append(text.slice(at));
  code.replaceChildren(out);
}
