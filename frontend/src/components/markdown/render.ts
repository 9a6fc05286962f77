// Markdown to sanitised HTML. Code blocks carry their language for the
// highlighter; Mermaid fences and math are marked for the runtime that draws
// them, which loads only when a message holds them.
import DOMPurify from "dompurify";
import MarkdownIt from "markdown-it";

const md = new MarkdownIt({ html: false, linkify: true, breaks: false });

function escape(text: string): string {
  return text.replace(/[&<>"']/g, (c) => ({ "&": "&amp;", "<": "&lt;", ">": "&gt;", '"': "&quot;", "'": "&#39;" })[c]!);
}

md.renderer.rules.fence = (tokens, at) => {
  const token = tokens[at]!;
  const lang = token.info.trim().split(/\s+/)[0] ?? "";
  if (lang === "mermaid") return `<div class="md-mermaid" data-source="${escape(token.content)}"><pre><code>${escape(token.content)}</code></pre></div>`;
  if (lang === "math" || lang === "latex" || lang === "katex") return `<div class="md-math" data-display="true" data-source="${escape(token.content)}">${escape(token.content)}</div>`;
  return `<pre class="md-code"><code data-lang="${escape(lang)}">${escape(token.content)}</code></pre>`;
};

// $$…$$ blocks and $…$ spans, kept as their source for the math runtime.
const MATH = /\$\$([\s\S]+?)\$\$|\\\(([\s\S]+?)\\\)|(?<![\\$\w])\$(?!\s)([^$\n]+?)(?<!\s)\$(?![\w$])/g;

export function hasMath(text: string): boolean {
  MATH.lastIndex = 0;
  return MATH.test(text);
}

export function hasMermaid(text: string): boolean {
  return /```mermaid/.test(text);
}

function markMath(html: string): string {
  // Outside code only: split on code and pre elements.
  return html
    .split(/(<pre[\s\S]*?<\/pre>|<code[\s\S]*?<\/code>)/)
    .map((part, at) =>
      at % 2 === 1
        ? part
        : part.replace(MATH, (_all, block: string | undefined, paren: string | undefined, inline: string | undefined) => {
            const source = block ?? paren ?? inline ?? "";
            return `<span class="md-math" data-display="${block ? "true" : "false"}" data-source="${source}">${source}</span>`;
          }),
    )
    .join("");
}

DOMPurify.addHook("afterSanitizeAttributes", (node) => {
  if (node.tagName === "A") {
    node.setAttribute("target", "_blank");
    node.setAttribute("rel", "noopener noreferrer");
  }
});

export function renderMarkdown(text: string): string {
  let html = md.render(text);
  if (hasMath(text)) html = markMath(html);
  return DOMPurify.sanitize(html, { ADD_ATTR: ["data-lang", "data-source", "data-display", "target"] });
}
