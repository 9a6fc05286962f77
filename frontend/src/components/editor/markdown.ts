// Markdown as safe HTML for the file previews: markdown-it without raw HTML,
// then DOMPurify, so a file cannot run script in the page.
import DOMPurify from "dompurify";
import MarkdownIt from "markdown-it";

let md: InstanceType<typeof MarkdownIt> | null = null;

export function renderMarkdown(text: string): string {
  md ??= new MarkdownIt({ html: false, linkify: true, breaks: false });
  return DOMPurify.sanitize(md.render(text), { USE_PROFILES: { html: true } });
}
