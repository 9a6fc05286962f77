// A message's markdown: sanitised HTML, then highlighted code, diagrams and
// math drawn in place after it mounts. While the message streams, only its
// end is rendered again: settled blocks keep their nodes, and a long open
// block shows as plain pieces until it settles. A long paragraph is rendered
// piece by piece, a slice of pieces per task from the end up, so no render
// of a long message holds the page at once.
import { memo, useEffect, useLayoutEffect, useMemo, useRef, useState } from "react";
import { addCopyButtons } from "./copy";
import { highlightCode } from "./highlight";
import { hasMath, hasMermaid, renderInlineMarkdown, renderMarkdown } from "./render";
import { finalBlocks, openTail, piecesOf, settledBlocks, splitStream, type StreamSplit } from "./streamBlocks";
import "../codeColours.css";
import "./markdown.css";

// A message this long is rendered block by block even once complete: at its
// end the stream's settled blocks keep their nodes and only the last one is
// rendered, where one render of the whole text would hold the page for long.
const LONG_TEXT = 32 * 1024;
// Pieces are rendered for this long at a time, then the page gets a turn.
const SLICE_MS = 8;

export const Markdown = memo(function Markdown({ text, streaming = false }: { text: string; streaming?: boolean }) {
  return streaming || text.length > LONG_TEXT ? <BlockMarkdown text={text} streaming={streaming} /> : <FinalMarkdown text={text} />;
});

// Code highlighted, diagrams and math drawn (each only once).
function draw(root: HTMLElement, text: string): void {
  root.querySelectorAll<HTMLElement>("code[data-lang]").forEach((code) => void highlightCode(code));
  addCopyButtons(root);
  if (hasMermaid(text) || hasMath(text)) {
    void import("./rich").then(({ drawMermaid, drawMath }) => {
      root.querySelectorAll<HTMLElement>(".md-mermaid").forEach((b) => void drawMermaid(b));
      root.querySelectorAll<HTMLElement>(".md-math").forEach((m) => void drawMath(m));
    });
  }
}

// Drawn once the text is complete.
function useDrawn(ref: React.RefObject<HTMLDivElement | null>, text: string, done: boolean) {
  useEffect(() => {
    const root = ref.current;
    if (root && done) draw(root, text);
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

// A piece of a paragraph: its plain text until its markdown is rendered.
// The same node shows both, so it keeps the place and size it had.
// Its markdown is taken from the renderer's store once and set on the node,
// so no copy of it stays behind in the render's own state.
const Piece = memo(function Piece({ id, text, ready, edge, take }: { id: string; text: string; ready: boolean; edge: string; take: (id: string) => string | undefined }) {
  const node = useRef<HTMLDivElement>(null);
  useLayoutEffect(() => {
    const html = ready ? take(id) : undefined;
    if (html !== undefined && node.current) node.current.innerHTML = html;
  }, [ready, id, take]);
  if (!ready) return <div ref={node} className={`md-piece${edge}`}>{text}</div>;
  return <div ref={node} className={`md-part${edge}`} />;
});

interface Row {
  key: string;
  text: string;
  // A block rendered whole, or a piece of a paragraph (rendered in turn when
  // `render` is set, plain text until then).
  block: boolean;
  render: boolean;
  edge: string;
  // Rendered markdown for it waits or is shown.
  ready?: boolean;
}

// Rows go in groups of this many, each one node that layout and paint skip
// while off screen and that renders again only when one of its rows changes:
// a message of thousands of pieces costs a frame no more than a few groups.
const GROUP = 32;

const sameRow = (a: Row, b: Row) => a.key === b.key && a.text === b.text && a.ready === b.ready && a.edge === b.edge && a.block === b.block;
const idOf = (row: Row) => row.key + ":" + row.text.length;

// `done` once every piece is on its node: one more render, so the render's
// previous state lets go of the stream's copies of the pieces.
const Group = memo(
  function Group({ rows, take, done }: { rows: Row[]; take: (id: string) => string | undefined; done: boolean }) {
    return (
      <div className="md-group">
        {rows.map((row) =>
          row.block ? <Block key={row.key} text={row.text} /> : <Piece key={row.key} id={idOf(row)} text={done ? "" : row.text} ready={row.ready === true} edge={row.edge} take={take} />,
        )}
      </div>
    );
  },
  (a, b) => a.take === b.take && a.done === b.done && a.rows.length === b.rows.length && a.rows.every((row, i) => sameRow(row, b.rows[i]!)),
);

// The rows of a split text: settled blocks, then the open block.
function rowsOf(split: StreamSplit, streaming: boolean): Row[] {
  const rows: Row[] = [];
  const pieces = (list: [number, string][], render: boolean) =>
    list.forEach(([start, text], i) =>
      rows.push({ key: `x${start}`, text, block: false, render, edge: (i === 0 ? " md-part-first" : "") + (i === list.length - 1 ? " md-part-end" : "") }),
    );
  // While streaming, the open block's lines are not read again each frame.
  for (const block of streaming ? settledBlocks(split) : finalBlocks(split)) {
    if (block.cuts) pieces(piecesOf(block), true);
    else rows.push({ key: `x${block.at}`, text: block.text, block: true, render: true, edge: "" });
  }
  if (!streaming) return rows;
  const tail = openTail(split);
  if (split.pieces.length === 0) {
    if (tail) rows.push({ key: `x${split.open}`, text: tail, block: true, render: true, edge: "" });
    return rows;
  }
  const list: [number, string][] = split.pieces.map((piece, i) => [split.cuts[i]!, piece]);
  list.push([split.pieceEnd, tail]);
  pieces(list, false);
  return rows;
}

// A string grown by appending is copied whole the first time it is read
// after each append, and each copy read is garbage at the next: a streaming
// message past STEADY_FREE characters is read less often the longer it is
// (every 60 ms at 1 MB, about once a second at 7 MB), so the page neither
// copies megabytes every frame nor piles up gigabytes of old copies.
const STEADY_FREE = 512 * 1024;
const STEADY_CHARS_PER_MS = 8000;
const STEADY_MAX_MS = 1000;

function useSteadyText(text: string, streaming: boolean): string {
  const shown = useRef(text);
  const at = useRef(0);
  const [, wake] = useState(0);
  const gap = streaming ? Math.min(STEADY_MAX_MS, Math.max(0, text.length - STEADY_FREE) / STEADY_CHARS_PER_MS) : 0;
  const now = performance.now();
  if (!streaming || now - at.current >= gap) {
    shown.current = text;
    at.current = now;
  }
  const behind = shown.current !== text;
  useEffect(() => {
    if (!behind) return;
    const timer = setTimeout(() => wake((n) => n + 1), Math.max(0, gap - (performance.now() - at.current)));
    return () => clearTimeout(timer);
  });
  return shown.current;
}

function BlockMarkdown({ text: latest, streaming }: { text: string; streaming: boolean }) {
  const text = useSteadyText(latest, streaming);
  const state = useRef<StreamSplit | null>(null);
  const ref = useRef<HTMLDivElement>(null);
  // Complete, the rows are cut from the text itself and the stream's copies
  // of its parts are let go.
  const rows = useMemo(() => {
    const split = splitStream(state.current, text);
    state.current = streaming ? split : null;
    return rowsOf(split, streaming);
  }, [text, streaming]);
  // Pieces rendered and not yet on their node, and those that are.
  const store = useRef({ html: new Map<string, string>(), shown: new Set<string>() });
  const take = useMemo(
    () => (id: string) => {
      const html = store.current.html.get(id);
      store.current.html.delete(id);
      if (html !== undefined) store.current.shown.add(id);
      return html;
    },
    [],
  );
  const [, setTurn] = useState(0);
  let waiting = false;
  const shown = rows.map((row) => {
    if (row.block || !row.render) return row;
    const id = idOf(row);
    const ready = store.current.shown.has(id) || store.current.html.has(id);
    if (!ready) waiting = true;
    return ready ? { ...row, ready } : row;
  });
  useLayoutEffect(() => {
    if (!waiting) return;
    // The rows still to render, last first, a slice of time at a time.
    let timer: ReturnType<typeof setTimeout> | null = setTimeout(function slice() {
      timer = null;
      const until = performance.now() + SLICE_MS;
      for (let i = rows.length - 1; i >= 0 && performance.now() < until; i--) {
        const row = rows[i]!;
        const id = idOf(row);
        if (!row.block && row.render && !store.current.shown.has(id) && !store.current.html.has(id)) store.current.html.set(id, renderInlineMarkdown(row.text));
      }
      setTurn((n) => n + 1);
    }, 0);
    return () => {
      if (timer) clearTimeout(timer);
    };
  });
  // Drawn once complete and every piece is rendered.
  useDrawn(ref, text, !streaming && !waiting);
  const groups: Row[][] = [];
  for (let at = 0; at < shown.length; at += GROUP) groups.push(shown.slice(at, at + GROUP));
  return (
    <div ref={ref} className={streaming ? "markdown markdown-streaming" : "markdown"}>
      {groups.map((group) => (
        <Group key={group[0]!.key} rows={group} take={take} done={!streaming && !waiting} />
      ))}
    </div>
  );
}
