// Code in messages highlighted with the editor's own parsers: the language is
// found among CodeMirror's language descriptions by the fence's name and
// loaded on first use, shared with the diffs' highlighter.
import { parserForName } from "../code/languages";

// Replaces the code element's text with highlighted spans (classes "tok-…").
export async function highlightCode(code: HTMLElement): Promise<void> {
  const lang = code.dataset.lang;
  if (!lang || code.dataset.highlighted) return;
  code.dataset.highlighted = "1";
  const parse = await parserForName(lang);
  if (!parse) return;
  const text = code.textContent ?? "";
  const out = document.createDocumentFragment();
  let at = 0;
  for (const [from, to, classes] of parse(text)) {
    if (from > at) out.append(text.slice(at, from));
    const span = document.createElement("span");
    span.className = classes;
    span.textContent = text.slice(from, to);
    out.append(span);
    at = to;
  }
  if (at < text.length) out.append(text.slice(at));
  code.replaceChildren(out);
}
