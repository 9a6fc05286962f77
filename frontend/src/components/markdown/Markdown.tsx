// A message's markdown: sanitised HTML, then highlighted code, diagrams and
// math drawn in place after it mounts. While the message streams, only its
// end is rendered again: settled blocks keep their nodes, and a long open
// block shows as plain pieces until it settles.
import { memo, useEffect, useMemo, useRef } from "react";
import { highlightCode } from "./highlight";
import { hasMath, hasMermaid, renderMarkdown } from "./render";
import { finalBlocks, openTail, splitStream, type StreamSplit } from "./streamBlocks";
import "../codeColours.css";
import "./markdown.css";

// A message this long is rendered block by block even once complete: at its
// end the stream's settled blocks keep their nodes and only the last one is
// rendered, where one render of the whole text would hold the page for long.
const LONG_TEXT = 32 * 1024;

export const Markdown = memo(function Markdown({ text, streaming = false }: { text: string; streaming?: boolean }) {
  return streaming || text.length > LONG_TEXT ? <BlockMarkdown text={text} streaming={streaming} /> : <FinalMarkdown text={text} />;
});

// Code highlighted, diagrams and math drawn once the text is complete.
function useDrawn(ref: React.RefObject<HTMLDivElement | null>, text: string, done: boolean) {
  useEffect(() => {
    const root = ref.current;
    if (!root || !done) return;
    root.querySelectorAll<HTMLElement>("code[data-lang]").forEach((code) => void highlightCode(code));
    if (hasMermaid(text) || hasMath(text)) {
      void import("./rich").then(({ drawMermaid, drawMath }) => {
        root.querySelectorAll<HTMLElement>(".md-mermaid").forEach((b) => void drawMermaid(b));
        root.querySelectorAll<HTMLElement>(".md-math").forEach((m) => void drawMath(m));
      });
    }
  }, [ref, text, done]);
}

const FinalMarkdown = memo(function FinalMarkdown({ text }: { text: string }) {
  const html = useMemo(() => renderMarkdown(text), [text]);
  const ref = useRef<HTMLDivElement>(null);
  useDrawn(ref, text, true);
  return <div ref={ref} className="markdown" dangerouslySetInnerHTML={{ __html: html }} />;
});

const Block = memo(function Block({ text }: { text: string }) {
  const html = useMemo(() => renderMarkdown(text), [text]);
  return <div className="md-block" dangerouslySetInnerHTML={{ __html: html }} />;
});

const Piece = memo(function Piece({ text }: { text: string }) {
  return <div className="md-piece">{text}</div>;
});

function BlockMarkdown({ text, streaming }: { text: string; streaming: boolean }) {
  const state = useRef<StreamSplit | null>(null);
  const ref = useRef<HTMLDivElement>(null);
  const split = useMemo(() => (state.current = splitStream(state.current, text)), [text]);
  useDrawn(ref, text, !streaming);
  // Complete: the open block is a block like the others, however long.
  if (!streaming) {
    const blocks = finalBlocks(split);
    return (
      <div ref={ref} className="markdown">
        {blocks.map((block, i) => (
          <Block key={i < split.settled.length ? i : `o${split.open}`} text={block} />
        ))}
      </div>
    );
  }
  const tail = openTail(split);
  return (
    <div ref={ref} className="markdown markdown-streaming">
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
