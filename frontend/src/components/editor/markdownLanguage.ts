// Markdown for the editor. The parser finishes a paragraph before it colours
// any of it, and re-reads the whole paragraph on each key: in a large file
// with no blank line (one paragraph of hundreds of kilobytes) every key would
// stall the page. Such a paragraph is read in pieces instead: after
// PARAGRAPH_LINES lines the next line that begins with a letter (where
// nothing but a paragraph can begin) starts a new one; after twice as many
// lines, or PARAGRAPH_CHARS characters, any line does. The pieces are counted
// in lines so that typing within a line never moves a cut: a moved cut makes
// the parser read every piece after it again. Ordinary paragraphs are far
// shorter and parse as before.
import { commonmarkLanguage, markdown } from "@codemirror/lang-markdown";
import type { LanguageSupport } from "@codemirror/language";

type MarkdownExtension = NonNullable<NonNullable<Parameters<typeof markdown>[0]>["extensions"]>;
type EndLeaf = NonNullable<Extract<NonNullable<Extract<MarkdownExtension, { parseBlock?: unknown }>["parseBlock"]>[number], { endLeaf?: unknown }>["endLeaf"]>;
type Leaf = Parameters<EndLeaf>[2];

export const PARAGRAPH_LINES = 100;
export const PARAGRAPH_CHARS = 40_000;

const startsWithLetter = (code: number) => code >= 0 && /\p{L}/u.test(String.fromCharCode(code));
// Lines seen in each paragraph being read (counting them in its text would
// cost the whole paragraph on every line).
const linesOf = new WeakMap<Leaf, number>();

const boundedParagraphs: MarkdownExtension = {
  parseBlock: [
    {
      name: "BoundedParagraph",
      endLeaf: (_cx, line, leaf) => {
        const lines = (linesOf.get(leaf) ?? 1) + 1;
        linesOf.set(leaf, lines);
        return lines > 2 * PARAGRAPH_LINES || leaf.content.length >= PARAGRAPH_CHARS || (lines > PARAGRAPH_LINES && startsWithLetter(line.next));
      },
    },
  ],
};

export function markdownLanguage(): LanguageSupport {
  return markdown({ base: commonmarkLanguage, extensions: boundedParagraphs });
}
