// A message's markdown: sanitised HTML, then highlighted code, diagrams and
// math drawn in place after it mounts. While the message streams, only its
// end is rendered again: settled blocks keep their nodes, and a long open
// block shows as plain pieces until it settles.
import { memo, useEffect, useMemo, useRef } from "react";
import { highlightCode } from "./highlight";
import { hasMath, hasMermaid, renderMarkdown } from "./render";
import { openTail, splitStream, type StreamSplit } from "./streamBlocks";
import "./markdown.css";

export const Markdown = memo(function Markdown({ text, streaming = false }: { text: string; streaming?: boolean }) {
  return streaming ? <StreamingMarkdown text={text} /> : <FinalMarkdown text={text} />;
});

const FinalMarkdown = memo(function FinalMarkdown({ text }: { text: string }) {
  const html = useMemo(() => renderMarkdown(text), [text]);
  const ref = useRef<HTMLDivElement>(null);
  useEffect(() => {
    const root = ref.current;
    if (!root) return;
    root.querySelectorAll<HTMLElement>("code[data-lang]").forEach((code) => void highlightCode(code));
    if (hasMermaid(text) || hasMath(text)) {
      void import("./rich").then(({ drawMermaid, drawMath }) => {
        root.querySelectorAll<HTMLElement>(".md-mermaid").forEach((b) => void drawMermaid(b));
        root.querySelectorAll<HTMLElement>(".md-math").forEach((m) => void drawMath(m));
      });
    }
  }, [html, text]);
  return <div ref={ref} className="markdown" dangerouslySetInnerHTML={{ __html: html }} />;
});

const Block = memo(function Block({ text }: { text: string }) {
  const html = useMemo(() => renderMarkdown(text), [text]);
  return <div className="md-block" dangerouslySetInnerHTML={{ __html: html }} />;
});

const Piece = memo(function Piece({ text }: { text: string }) {
  return <div className="md-piece">{text}</div>;
});

function StreamingMarkdown({ text }: { text: string }) {
  const state = useRef<StreamSplit | null>(null);
  const split = useMemo(() => (state.current = splitStream(state.current, text)), [text]);
  const tail = openTail(split);
  return (
    <div className="markdown markdown-streaming">
      {split.settled.map((block, i) => (
        <Block key={i} text={block} />
      ))}
      {split.pieces.map((piece, i) => (
        <Piece key={`p${split.open}-${i}`} text={piece} />
      ))}
      {split.pieces.length > 0 ? <Piece key={`t${split.open}`} text={tail} /> : tail && <Block key={`o${split.open}`} text={tail} />}
    </div>
  );
}
