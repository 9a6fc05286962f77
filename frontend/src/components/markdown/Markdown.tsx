// A message's markdown: sanitised HTML, then highlighted code, diagrams and
// math drawn in place after it mounts.
import { memo, useEffect, useMemo, useRef } from "react";
import { highlightCode } from "./highlight";
import { hasMath, hasMermaid, renderMarkdown } from "./render";
import "./markdown.css";

export const Markdown = memo(function Markdown({ text, streaming = false }: { text: string; streaming?: boolean }) {
  const html = useMemo(() => renderMarkdown(text), [text]);
  const ref = useRef<HTMLDivElement>(null);
  useEffect(() => {
    const root = ref.current;
    if (!root || streaming) return;
    root.querySelectorAll<HTMLElement>("code[data-lang]").forEach((code) => void highlightCode(code));
    if (hasMermaid(text) || hasMath(text)) {
      void import("./rich").then(({ drawMermaid, drawMath }) => {
        root.querySelectorAll<HTMLElement>(".md-mermaid").forEach((b) => void drawMermaid(b));
        root.querySelectorAll<HTMLElement>(".md-math").forEach((m) => void drawMath(m));
      });
    }
  }, [html, streaming, text]);
  return <div ref={ref} className="markdown" dangerouslySetInnerHTML={{ __html: html }} />;
});
