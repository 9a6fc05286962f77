// One file's diff: inline or side by side, word marks, the language's
// colours, binary and mode changes named, and a very large diff cut with a
// way to see it whole. Rows are virtualised, so a 20,000-line diff paints
// only what is on screen.
import { useVirtualizer } from "@tanstack/react-virtual";
import { useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { registerStrings } from "../../i18n";
import { BidiText } from "../bidi";
import { nameText } from "../Name";
import { canHighlight, highlightHunks, parserFor, type LineSpans, type Span } from "./highlight";
import { cutRows, inlineRows, marksOf, modeChange, parseUnifiedDiff, splitRows, type DiffLine, type ParsedDiff } from "./model";
import { strings } from "./strings";
import "../codeColours.css";
import "./diff.css";

registerStrings("diff", strings);

export type DiffLayout = "inline" | "split";

export interface DiffImage {
  oldData?: string | null;
  newData?: string | null;
  oldMime?: string | null;
  newMime?: string | null;
  omitted?: boolean;
}

interface DiffViewProps {
  path: string;
  text: string;
  binary?: boolean;
  image?: DiffImage | null;
  layout?: DiffLayout;
  onLayout?: (layout: DiffLayout) => void;
  // Rows painted before the cut; the rest behind "Show all lines".
  maxRows?: number;
  // Asks for the whole diff when the text itself was cut short.
  onOpenWhole?: () => void;
  openingWhole?: boolean;
  // What the two sides are (two branches, a branch and the working tree):
  // named above the lines, "−" the old side, "+" the new.
  sides?: { old: ReactNode; new: ReactNode };
}

const ROW = 20;

function segments(text: string, spans: Span[] | undefined, marks: [number, number][] | undefined) {
  const cuts = new Set<number>([0, text.length]);
  for (const [f, t] of spans ?? []) cuts.add(f).add(t);
  for (const [f, t] of marks ?? []) cuts.add(f).add(t);
  const points = [...cuts].filter((p) => p >= 0 && p <= text.length).sort((a, b) => a - b);
  const out: { text: string; className: string }[] = [];
  for (let i = 0; i + 1 < points.length; i++) {
    const from = points[i]!;
    const to = points[i + 1]!;
    const classes: string[] = [];
    for (const [f, t, c] of spans ?? []) if (f <= from && t >= to) classes.push(c);
    if ((marks ?? []).some(([f, t]) => f <= from && t >= to)) classes.push("diff-word");
    out.push({ text: text.slice(from, to), className: classes.join(" ") });
  }
  return out;
}

function Code({ line, colours }: { line: DiffLine; colours: LineSpans | null }) {
  const key = line.kind === "del" ? "o" + line.oldNo : "n" + line.newNo;
  const spans = colours?.get(key);
  const marks = marksOf(line);
  if (!spans && !marks) return <span className="diff-code"><BidiText text={line.text} /></span>;
  return (
    <span className="diff-code">
      {segments(line.text, spans, marks).map((s, i) =>
        s.className ? (
          <span key={i} className={s.className}>
            <BidiText text={s.text} />
          </span>
        ) : (
          <BidiText key={i} text={s.text} />
        ),
      )}
    </span>
  );
}

const SIGN = { add: "+", del: "-", context: " " } as const;

function Half({ line, side, colours }: { line: DiffLine | null; side: "old" | "new"; colours: LineSpans | null }) {
  if (!line) return <div role="cell" className="diff-half diff-pad" />;
  const no = side === "old" ? line.oldNo : line.newNo;
  return (
    <div role="cell" className={`diff-half diff-${line.kind}`}>
      <span className="diff-no">{no ?? ""}</span>
      <span className="diff-sign">{SIGN[line.kind]}</span>
      <Code line={line} colours={colours} />
    </div>
  );
}

function Notes({ diff, path }: { diff: ParsedDiff; path: string }) {
  const { t } = useTranslation("diff");
  const mode = modeChange(diff);
  const notes: string[] = [];
  if (diff.isNew) notes.push(t("newFile"));
  if (diff.isDeleted) notes.push(t("deletedFile"));
  if (diff.renamedFrom && diff.renamedFrom !== path) notes.push(t("renamed", { from: diff.renamedFrom }));
  if (mode) notes.push(t("modeChange", mode));
  if (diff.conflict) notes.push(t("conflict"));
  if (!notes.length) return null;
  return (
    <ul className="diff-notes">
      {notes.map((n) => (
        <li key={n} className={n === t("conflict") ? "warning-text" : "muted"}>
          {n}
        </li>
      ))}
    </ul>
  );
}

function dataUrl(mime: string | null | undefined, data: string | null | undefined): string | null {
  return data ? `data:${mime ?? "image/png"};base64,${data}` : null;
}

export function DiffView({ path, text, binary, image, layout: layoutProp, onLayout, maxRows = 3000, onOpenWhole, openingWhole, sides }: DiffViewProps) {
  const { t } = useTranslation("diff");
  const [ownLayout, setOwnLayout] = useState<DiffLayout>("inline");
  const layout = layoutProp ?? ownLayout;
  const setLayout = onLayout ?? setOwnLayout;
  const [showAll, setShowAll] = useState(false);
  const diff = useMemo<ParsedDiff>(() => {
    const files = parseUnifiedDiff(text);
    if (files.length <= 1) return files[0] ?? parseUnifiedDiff("")[0] ?? { ...emptyOf() };
    // Several files in one text: this view shows the one it was asked for.
    return files.find((f) => f.newPath === path || f.oldPath === path) ?? files[0]!;
  }, [text, path]);
  const [colours, setColours] = useState<LineSpans | null>(null);
  useEffect(() => {
    let live = true;
    setColours(null);
    if (!canHighlight(diff.hunks)) return;
    void parserFor(path).then((parse) => {
      if (live && parse) setColours(highlightHunks(parse, diff.hunks));
    });
    return () => {
      live = false;
    };
  }, [diff, path]);
  useEffect(() => setShowAll(false), [text]);

  const all = useMemo(() => (layout === "split" ? splitRows(diff) : inlineRows(diff)), [diff, layout]);
  const { rows, hidden } = showAll ? { rows: all, hidden: 0 } : cutRows<(typeof all)[number]>(all, maxRows);
  const scroller = useRef<HTMLDivElement>(null);
  const virtual = useVirtualizer({ count: rows.length, getScrollElement: () => scroller.current, estimateSize: () => ROW, overscan: 20 });
  const isBinary = binary || diff.binary;
  const images = image && (image.oldData || image.newData || image.omitted);

  return (
    <section className="diff-view" aria-label={t("region", { path: nameText(path) })}>
      <div className="diff-toolbar">
        <div role="group" aria-label={t("view")} className="diff-layout">
          {(["inline", "split"] as const).map((l) => (
            <button key={l} type="button" className="small" aria-pressed={layout === l} onClick={() => setLayout(l)}>
              {t(l)}
            </button>
          ))}
        </div>
        {diff.truncated && onOpenWhole && (
          <span className="diff-cut">
            <span className="muted">{t("truncated")}</span>{" "}
            <button type="button" className="small" onClick={onOpenWhole} disabled={openingWhole} aria-busy={openingWhole}>
              {openingWhole ? t("loading") : t("openWhole")}
            </button>
          </span>
        )}
      </div>
      {sides && (
        <div className="diff-sides" role="note" aria-label={t("sides")}>
          <span className="diff-side diff-side-old">
            <span className="diff-sign" aria-hidden="true">−</span> {sides.old}
          </span>
          <span className="diff-side diff-side-new">
            <span className="diff-sign" aria-hidden="true">+</span> {sides.new}
          </span>
        </div>
      )}
      <Notes diff={diff} path={path} />
      {images ? (
        <div className="diff-images">
          {image.omitted && <p className="muted">{t("imageOmitted")}</p>}
          {dataUrl(image.oldMime, image.oldData) && (
            <figure>
              <figcaption>{t("imageOld")}</figcaption>
              <img alt={t("imageOld")} src={dataUrl(image.oldMime, image.oldData)!} />
            </figure>
          )}
          {dataUrl(image.newMime, image.newData) && (
            <figure>
              <figcaption>{t("imageNew")}</figcaption>
              <img alt={t("imageNew")} src={dataUrl(image.newMime, image.newData)!} />
            </figure>
          )}
        </div>
      ) : isBinary ? (
        <p className="muted diff-message">{t("binary")}</p>
      ) : rows.length === 0 ? (
        !modeChange(diff) && !diff.renamedFrom && <p className="muted diff-message">{t("empty")}</p>
      ) : (
        <div className={`diff-scroll diff-${layout}`} ref={scroller} tabIndex={0} role="table" aria-label={t("region", { path: nameText(path) })} aria-rowcount={rows.length}>
          <div style={{ height: virtual.getTotalSize(), position: "relative", minWidth: "100%" }}>
            {virtual.getVirtualItems().map((item) => {
              const row = rows[item.index]!;
              const style = { transform: `translateY(${item.start}px)`, height: ROW };
              if (row.type === "hunk")
                return (
                  <div key={item.key} role="row" aria-rowindex={item.index + 1} className="diff-row diff-hunk" style={style}>
                    <span role="cell">{"header" in row ? row.header : ""}</span>
                  </div>
                );
              if ("line" in row)
                return (
                  <div key={item.key} role="row" aria-rowindex={item.index + 1} className={`diff-row diff-${row.line.kind}`} style={style}>
                    <span role="cell" className="diff-no">
                      {row.line.oldNo ?? ""}
                    </span>
                    <span role="cell" className="diff-no">
                      {row.line.newNo ?? ""}
                    </span>
                    <span role="cell" className="diff-cell">
                      <span className="diff-sign">{SIGN[row.line.kind]}</span>
                      <Code line={row.line} colours={colours} />
                    </span>
                  </div>
                );
              return (
                <div key={item.key} role="row" aria-rowindex={item.index + 1} className="diff-row diff-pair" style={style}>
                  <Half line={row.left} side="old" colours={colours} />
                  <Half line={row.right} side="new" colours={colours} />
                </div>
              );
            })}
          </div>
        </div>
      )}
      {hidden > 0 && (
        <p className="diff-more">
          <span className="muted">{t("hidden", { count: hidden })}</span>{" "}
          <button type="button" className="small" onClick={() => setShowAll(true)}>
            {t("showAll")}
          </button>
        </p>
      )}
    </section>
  );
}

function emptyOf(): ParsedDiff {
  return parseUnifiedDiff("diff --git a/x b/x\n")[0]!;
}
