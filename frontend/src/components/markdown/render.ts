// Markdown to sanitised HTML. Code blocks carry their language for the
// highlighter; Mermaid fences and math are marked for the runtime that draws
// them, which loads only when a message holds them.
//
// A diagram's or a formula's source is the element's text, never an
// attribute: the sanitiser drops any attribute whose value holds "-->" or
// "]>" (markup that could close a comment or a CDATA section), which is the
// usual Mermaid arrow.
//
// Math is a markdown-it rule, so a link's address is never read as math and
// math inside a link's text stays whole.
import DOMPurify from "dompurify";
import MarkdownIt from "markdown-it";
import { markBidi, markHidden } from "../bidi";

const md = new MarkdownIt({ html: false, linkify: true, breaks: false });
type StateInline = Parameters<Parameters<typeof md.inline.ruler.push>[1]>[0];
type StateBlock = Parameters<Parameters<typeof md.block.ruler.push>[1]>[0];

function escape(text: string): string {
  return text.replace(/[&<>"']/g, (c) => ({ "&": "&amp;", "<": "&lt;", ">": "&gt;", '"': "&quot;", "'": "&#39;" })[c]!);
}

md.renderer.rules.fence = (tokens, at) => {
  const token = tokens[at]!;
  const lang = token.info.trim().split(/\s+/)[0] ?? "";
  if (lang === "mermaid") return `<div class="md-mermaid"><pre><code>${escape(token.content)}</code></pre></div>`;
  if (lang === "math" || lang === "latex" || lang === "katex") return `<div class="md-math" data-display="true">${escape(token.content)}</div>`;
  return `<pre class="md-code"><code data-lang="${escape(lang)}">${markHidden(escape(token.content))}</code></pre>`;
};

const isSpace = (c: string | undefined) => c === undefined || /\s/.test(c);
const isWord = (c: string | undefined) => c !== undefined && /[\w$]/.test(c);

// $…$ (not "$5 and $10": no space inside the dollars, no word right after
// the closing one), $$…$$ within a paragraph, and \(…\).
function mathInline(state: StateInline, silent: boolean): boolean {
  const src = state.src;
  const start = state.pos;
  let open: string;
  let close: string;
  if (src.startsWith("\\(", start)) [open, close] = ["\\(", "\\)"];
  else if (src.startsWith("$$", start)) [open, close] = ["$$", "$$"];
  else if (src[start] === "$") [open, close] = ["$", "$"];
  else return false;
  const from = start + open.length;
  if (open === "$") {
    if (isWord(src[start - 1]) || src[start - 1] === "\\" || isSpace(src[from])) return false;
  }
  let end = from;
  for (;;) {
    end = src.indexOf(close, end);
    if (end < 0) return false;
    if (open !== "$") break;
    if (src[end - 1] === "\\") {
      end += 1;
      continue;
    }
    if (!isSpace(src[end - 1]) && !isWord(src[end + 1])) break;
    end += 1;
  }
  const content = src.slice(from, end);
  // A single-dollar formula is one line and never spans a link's "](".
  if (!content || (open === "$" && (content.includes("\n") || content.includes("](")))) return false;
  if (!silent) {
    const token = state.push("math_inline", "span", 0);
    token.content = content;
    token.markup = open;
    token.meta = { display: open === "$$" };
  }
  state.pos = end + close.length;
  return true;
}

// A $$ line, the formula, a $$ line (or $$…$$ on one line).
function mathBlock(state: StateBlock, startLine: number, endLine: number, silent: boolean): boolean {
  const lineText = (line: number) => state.src.slice(state.bMarks[line]! + state.tShift[line]!, state.eMarks[line]!);
  if (state.sCount[startLine]! - state.blkIndent >= 4) return false;
  const first = lineText(startLine);
  if (!first.startsWith("$$")) return false;
  const rest = first.slice(2);
  let content: string;
  let last = startLine;
  if (rest.trim().endsWith("$$") && rest.trim().length >= 2) {
    content = rest.trim().slice(0, -2);
  } else {
    const lines = [rest];
    for (;;) {
      last += 1;
      if (last >= endLine) return false;
      const text = lineText(last);
      if (text.trim().endsWith("$$")) {
        lines.push(text.trim().slice(0, -2));
        break;
      }
      lines.push(text);
    }
    content = lines.join("\n");
  }
  if (!content.trim()) return false;
  if (silent) return true;
  const token = state.push("math_block", "div", 0);
  token.content = content.trim();
  token.block = true;
  token.map = [startLine, last + 1];
  state.line = last + 1;
  return true;
}

md.inline.ruler.before("escape", "math_inline", mathInline);
md.block.ruler.before("paragraph", "math_block", mathBlock, { alt: ["paragraph", "reference", "blockquote", "list"] });
md.renderer.rules.math_inline = (tokens, at) => {
  const token = tokens[at]!;
  return `<span class="md-math" data-display="${token.meta?.display ? "true" : "false"}">${escape(token.content)}</span>`;
};
md.renderer.rules.math_block = (tokens, at) => `<div class="md-math" data-display="true">${escape(tokens[at]!.content)}</div>\n`;

// Text and inline code show direction overrides as visible marks.
const defaultText = md.renderer.rules.text!;
md.renderer.rules.text = (tokens, at, options, env, self) => markBidi(defaultText(tokens, at, options, env, self));
const defaultInlineCode = md.renderer.rules.code_inline!;
md.renderer.rules.code_inline = (tokens, at, options, env, self) => markBidi(defaultInlineCode(tokens, at, options, env, self));
md.renderer.rules.code_block = (tokens, at) => `<pre><code>${markHidden(escape(tokens[at]!.content))}</code></pre>\n`;

const MATH_HINT = /\$[^$\n]*\$|\\\(/;

export function hasMath(text: string): boolean {
  return MATH_HINT.test(text) || /```(?:math|latex|katex)/.test(text);
}

// The source of a diagram or formula as its runtime reads it.
export function sourceOf(node: HTMLElement): string {
  return node.textContent ?? "";
}

export function hasMermaid(text: string): boolean {
  return /```mermaid/.test(text);
}

DOMPurify.addHook("afterSanitizeAttributes", (node) => {
  if (node.tagName === "A") {
    node.setAttribute("target", "_blank");
    node.setAttribute("rel", "noopener noreferrer");
  }
});

const SANITISE = { ADD_ATTR: ["data-lang", "data-display", "data-bidi", "target"] };

export function renderMarkdown(text: string): string {
  return DOMPurify.sanitize(md.render(text), SANITISE);
}

// A piece of a paragraph's text: its inline markdown only, as the paragraph
// would render it there.
export function renderInlineMarkdown(text: string): string {
  return DOMPurify.sanitize(md.renderInline(text), SANITISE);
}
