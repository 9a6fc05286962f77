// Markdown for the editor. The parser finishes a paragraph before it colours
// any of it, and re-reads the whole paragraph on each key: in a large file
// with no blank line (one paragraph of hundreds of kilobytes) every key would
// stall the page. Such a paragraph is read in pieces instead: past
// PARAGRAPH_PIECE characters the next line that begins with a letter (where
// nothing but a paragraph can begin) starts a new one; past twice that, any
// line does. Ordinary paragraphs are far shorter and parse as before.
import { commonmarkLanguage, markdown } from "@codemirror/lang-markdown";
import type { LanguageSupport } from "@codemirror/language";

type MarkdownExtension = NonNullable<NonNullable<Parameters<typeof markdown>[0]>["extensions"]>;

export const PARAGRAPH_PIECE = 10_000;

const startsWithLetter = (code: number) => code >= 0 && /\p{L}/u.test(String.fromCharCode(code));

const boundedParagraphs: MarkdownExtension = {
  parseBlock: [
    {
      name: "BoundedParagraph",
      endLeaf: (_cx, line, leaf) => leaf.content.length >= 2 * PARAGRAPH_PIECE || (leaf.content.length >= PARAGRAPH_PIECE && startsWithLetter(line.next)),
    },
  ],
};

export function markdownLanguage(): LanguageSupport {
  return markdown({ base: commonmarkLanguage, extensions: boundedParagraphs });
}
