// The thread's items, virtualised: only the rows on screen are in the page,
// measured as they render. The list follows the stream while the user is at
// its end and stays put when they scrolled up.
import { useVirtualizer } from "@tanstack/react-virtual";
import { memo, useCallback, useDeferredValue, useEffect, useLayoutEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { BidiText } from "../../components/bidi";
import { Markdown } from "../../components/markdown/Markdown";
import type { TextKey } from "../../i18n";
import type { ItemStatus, ThreadItem } from "../../stores/conversations/reducer";
import { i18n } from "../../i18n";
import { notify } from "../../stores/notices";
import { useSettings } from "../../stores/settings";
import { textLines } from "./rowLines";
import { ENGINE_LABELS } from "./strings";
import { DeferredImages, TaskOutput, taskOutputPath, WorkspaceOfList } from "./TranscriptParts";

function TaskOutputOf({ texts }: { texts: string[] }) {
  const path = taskOutputPath(...texts);
  return path ? <TaskOutput path={path} /> : null;
}

const LONG_OUTPUT = 1200;

// With the setting on, Ctrl (⌘) and a click on a code block of an answer
// copies the block, beside its Copy button.
const copyModifierOn = () => useSettings.getState().settings?.composerCodeBlockCopyUseModifier === true;
function copyWithModifier(e: React.MouseEvent<HTMLElement>): void {
  if (!copyModifierOn() || !(e.ctrlKey || e.metaKey)) return;
  const pre = (e.target as HTMLElement).closest?.("pre.md-code");
  if (!(pre instanceof HTMLElement)) return;
  e.preventDefault();
  void navigator.clipboard?.writeText(pre.innerText).then(
    () => notify("success", i18n.t("app.copied")),
    () => notify("error", i18n.t("app.copyFailed")),
  );
}

interface MessageListProps {
  items: ThreadItem[];
  label: string;
  footer?: React.ReactNode;
  // Offered on each user message after the first, when the engine rewinds.
  onRewind?: ((itemId: string) => void) | null;
  // A rail beside the list with a mark per user message that scrolls to it.
  anchors?: boolean;
  // The access mode a refused tool's way on names, taken in one click.
  onAccessMode?: ((mode: string) => void) | null;
  // The conversation's workspace, for what its messages read when shown.
  workspace?: { workspaceId: string; workspacePath: string } | null;
}

// A row's height before it is measured, from its text's lines, kept a
// little under what it takes: rows that turn out taller push the range's
// far rows out, where shorter ones would pull new rows in to render.
// Items do not change in place, so each one's estimate is worked out once.
const estimates = new WeakMap<ThreadItem, number>();
function estimateRow(item: ThreadItem | undefined): number {
  if (!item) return 72;
  let size = estimates.get(item);
  if (size === undefined) {
    size = item.kind === "user" ? 44 + 20 * textLines(item.id, item.text) : item.kind === "agent" ? 28 + 20 * textLines(item.id, item.text) : 56;
    estimates.set(item, size);
  }
  return size;
}

// The size the last list had on screen, for the next one's first render.
let shownRect = { width: 800, height: typeof window === "undefined" ? 600 : Math.max(300, window.innerHeight - 240) };

// How near the end still counts as at the end, in pixels.
const END_SLACK = 48;

export function MessageList({ workspace = null, ...props }: MessageListProps) {
  return (
    <WorkspaceOfList.Provider value={workspace}>
      {/* A list that fills from empty (a stored session loaded, a first
          message sent) starts over at its end, so its first render is of
          its last rows. */}
      <ThreadItems key={props.items.length > 0 ? "items" : "empty"} {...props} />
    </WorkspaceOfList.Provider>
  );
}

function ThreadItems({ items, label, footer, onRewind, anchors = false, onAccessMode }: Omit<MessageListProps, "workspace">) {
  const { t } = useTranslation("conversation");
  const firstUser = items.find((i) => i.kind === "user")?.id;
  const scroller = useRef<HTMLDivElement>(null);
  const track = useRef<HTMLDivElement>(null);
  // Whether the view follows the end: true until the person scrolls up,
  // true again once they are back at the end.
  const following = useRef(true);
  const [behind, setBehind] = useState(false);
  // The first render of a list that opens full (a stored session) is of the
  // rows on screen only: the rows past its edges are rendered once it has
  // painted, so they add nothing to the time a long session takes to show.
  const [painted, setPainted] = useState(items.length === 0);
  useEffect(() => {
    if (painted) return;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const frame = requestAnimationFrame(() => (timer = setTimeout(() => setPainted(true))));
    return () => {
      cancelAnimationFrame(frame);
      clearTimeout(timer);
    };
  }, [painted]);
  // The same key function while the items are the same: a new one makes the
  // virtualizer lay out every row's place again, thousands in a long session.
  const keyOf = useCallback((at: number) => items[at]?.id ?? at, [items]);
  const virtualizer = useVirtualizer({
    count: items.length,
    getScrollElement: () => scroller.current,
    estimateSize: (at) => estimateRow(items[at]),
    overscan: painted ? 6 : 0,
    // A list opens at its end, sized as the last list was: a long session's
    // first render is of its last rows, not of its first ones it then leaves.
    initialOffset: () => Number.MAX_SAFE_INTEGER,
    initialRect: shownRect,
    getItemKey: keyOf,
    // Rows measured while a long session opens are rendered again once
    // together, not once each in its own synchronous render.
    useFlushSync: false,
  });
  // While the view follows the end it keeps itself there; the virtualizer's
  // own correction for rows measured above the fold would only pull it away.
  virtualizer.shouldAdjustScrollPositionOnItemSizeChange = following.current ? () => false : undefined;
  const toEnd = useCallback(() => {
    const el = scroller.current;
    if (el) el.scrollTop = el.scrollHeight;
  }, []);
  // The end is followed once the frame is laid out, from the resize
  // observer: read or set in the render, the scroll position would lay the
  // page out then and again for the frame. Besides the list and its track,
  // it watches the last row, which grows with a streaming answer before the
  // track is given its new height.
  const resizes = useRef<ResizeObserver | null>(null);
  const lastRow = useRef<HTMLElement | null>(null);
  const measureLast = useCallback(
    (node: HTMLElement | null) => {
      virtualizer.measureElement(node);
      if (lastRow.current === node) return;
      if (lastRow.current) resizes.current?.unobserve(lastRow.current);
      lastRow.current = node;
      if (node) resizes.current?.observe(node);
    },
    [virtualizer],
  );
  useEffect(() => {
    const el = scroller.current;
    if (!el) return;
    let lastTop = el.scrollTop;
    const onScroll = () => {
      const distance = el.scrollHeight - el.scrollTop - el.clientHeight;
      // Only a move up leaves the end: rows growing below or being measured
      // above never do.
      if (distance < END_SLACK) following.current = true;
      else if (el.scrollTop < lastTop - 1) following.current = false;
      lastTop = el.scrollTop;
      setBehind(!following.current && distance >= END_SLACK);
    };
    // Rows measured, a streaming answer growing, a notice below: the end
    // moves without a scroll, so a change of size brings the view after it.
    const follow = () => {
      if (following.current) toEnd();
    };
    const observer = typeof ResizeObserver === "undefined" ? null : new ResizeObserver(follow);
    if (observer) {
      observer.observe(el);
      if (track.current) observer.observe(track.current);
      if (lastRow.current) observer.observe(lastRow.current);
    }
    resizes.current = observer;
    el.addEventListener("scroll", onScroll, { passive: true });
    return () => {
      el.removeEventListener("scroll", onScroll);
      observer?.disconnect();
      resizes.current = null;
    };
  }, [toEnd]);
  const last = items[items.length - 1];
  const lastSize = last ? (last.kind === "agent" || last.kind === "reasoning" || last.kind === "notice" ? last.text.length : last.kind === "command" ? last.output.length : 0) : 0;
  // Rows measured change the total before the frame is painted: the end
  // follows in the same frame (where there is no resize observer, here).
  const total = virtualizer.getTotalSize();
  useLayoutEffect(() => {
    if (virtualizer.scrollRect && virtualizer.scrollRect.height > 0) shownRect = virtualizer.scrollRect;
    if (following.current && items.length > 0 && !resizes.current) toEnd();
  }, [items.length, lastSize, total, virtualizer, toEnd]);
  const jump = () => {
    following.current = true;
    setBehind(false);
    if (items.length > 0) virtualizer.scrollToIndex(items.length - 1, { align: "end" });
    toEnd();
  };

  // The rail's rows change only with the user messages: a streaming answer
  // keeps the rows it had, so the rail's deferred render below is not run
  // again for every delta. It follows a render behind: a long session paints
  // its last screen first, its thousands of marks in the render after.
  const shownRows = useRef<AnchorRow[]>(NO_ROWS);
  const rows = anchors ? userRowsOf(items, shownRows.current) : NO_ROWS;
  shownRows.current = rows;
  const userRows = useDeferredValue(rows, NO_ROWS);
  const toAnchor = useRef<(at: number) => void>(() => {});
  toAnchor.current = (at) => {
    following.current = at === items.length - 1;
    virtualizer.scrollToIndex(at, { align: "start" });
  };
  const goToAnchor = useCallback((at: number) => toAnchor.current(at), []);
  const list = (
    <div ref={scroller} className="message-scroller" role="log" aria-label={label} aria-live="polite" tabIndex={0}>
      <div ref={track} className="message-track" style={{ height: total }}>
        {virtualizer.getVirtualItems().map((row) => {
          const item = items[row.index];
          if (!item) return null;
          return (
            <div key={row.key} data-index={row.index} ref={row.index === items.length - 1 ? measureLast : virtualizer.measureElement} className="message-row" style={{ transform: `translateY(${row.start}px)` }}>
              <Item item={item} onRewind={onRewind && item.kind === "user" && item.id !== firstUser ? onRewind : null} onAccessMode={onAccessMode ?? null} />
            </div>
          );
        })}
      </div>
      {footer}
    </div>
  );
  const jumpButton = behind && (
    <button type="button" className="jump-to-end small" onClick={jump}>
      {t("jumpToEnd")}
    </button>
  );
  if (!anchors || firstUser === undefined)
    return (
      <div className="message-list">
        {list}
        {jumpButton}
      </div>
    );
  return (
    <div className="message-list message-area">
      {list}
      {jumpButton}
      {userRows.length > 0 && <AnchorRail rows={userRows} onGo={goToAnchor} />}
    </div>
  );
}

interface AnchorRow {
  at: number;
  text: string;
}
const NO_ROWS: AnchorRow[] = [];

// A row per user message, or the rows before when they are the same ones.
function userRowsOf(items: ThreadItem[], before: AnchorRow[]): AnchorRow[] {
  let n = 0;
  let same = true;
  for (let at = 0; at < items.length; at++) {
    const item = items[at]!;
    if (item.kind !== "user") continue;
    const row = before[n++];
    if (same && (!row || row.at !== at || row.text !== item.text)) same = false;
  }
  if (same && n === before.length) return before;
  const rows: AnchorRow[] = [];
  for (let at = 0; at < items.length; at++) {
    const item = items[at]!;
    if (item.kind === "user") rows.push({ at, text: item.text });
  }
  return rows;
}

// A mark per user message. The label's text is formatted once and filled in
// per mark: thousands of separate translations cost more than the rest of
// the opening of a long session.
const AnchorRail = memo(function AnchorRail({ rows, onGo }: { rows: AnchorRow[]; onGo: (at: number) => void }) {
  const { t } = useTranslation("conversation");
  const label = t("anchorTo", { n: "\u0001", text: "\u0002" });
  return (
    <nav className="message-anchors" aria-label={t("anchors")}>
      <ol>
        {rows.map((row, n) => (
          <li key={row.at}>
            <button
              type="button"
              className="message-anchor"
              aria-label={label.replace("\u0001", () => String(n + 1)).replace("\u0002", () => row.text.slice(0, 60))}
              title={row.text.slice(0, 120)}
              onClick={() => onGo(row.at)}
            />
          </li>
        ))}
      </ol>
    </nav>
  );
});

function Collapsible({ summary, text, open }: { summary: React.ReactNode; text: string; open?: boolean }) {
  return (
    <details className="item-details" open={open}>
      <summary>{summary}</summary>
      <pre className="item-output">
        <BidiText text={text} />
      </pre>
    </details>
  );
}

const STATUS_LABELS: Record<ItemStatus, TextKey<"conversation">> = {
  running: "statusRunning",
  completed: "statusCompleted",
  failed: "statusFailed",
  declined: "statusDeclined",
};

const Item = memo(function Item({ item, onRewind, onAccessMode }: { item: ThreadItem; onRewind: ((itemId: string) => void) | null; onAccessMode: ((mode: string) => void) | null }) {
  const { t } = useTranslation("conversation");
  const status = (s: ItemStatus) => <span className={`item-status status-${s}`}>{t(STATUS_LABELS[s])}</span>;
  switch (item.kind) {
    case "user":
      return (
        <article className="msg msg-user" aria-label={t("you")}>
          <div className="msg-text">
            <BidiText text={item.text} />
          </div>
          {item.images.length > 0 && (
            <div className="msg-images">
              {item.images.map((src, i) => (
                <img key={i} src={src} alt="" loading="lazy" />
              ))}
            </div>
          )}
          {item.deferred && item.deferred.length > 0 && (
            <div className="msg-images">
              <DeferredImages images={item.deferred} />
            </div>
          )}
          {onRewind && (
            <button type="button" className="small msg-rewind" aria-label={t("rewindHere", { text: item.text.slice(0, 40) })} onClick={() => onRewind(item.id)}>
              {t("rewind")}
            </button>
          )}
        </article>
      );
    case "agent":
      // An answer that ended with no text has nothing to show.
      if (!item.text && !item.streaming) return null;
      return (
        <article
          className="msg msg-agent"
          aria-busy={item.streaming}
          aria-label={item.engine ? ENGINE_LABELS[item.engine] : undefined}
          onClick={copyWithModifier}
          title={copyModifierOn() ? t("copyCodeModifier") : undefined}
        >
          <Markdown text={item.text} streaming={item.streaming} />
        </article>
      );
    case "reasoning":
      return <Collapsible summary={<span className="item-kind">{t("reasoning")}</span>} text={item.text} open={item.streaming} />;
    case "command":
      return (
        <div className="item item-command" role="group" aria-label={`${t("command")}: ${item.command}`}>
          <div className="item-head">
            <span className="item-kind">{t("command")}</span>
            <code className="item-title">
              <BidiText text={item.command} />
            </code>
            {status(item.status)}
            {item.exitCode !== null && <span className="muted">{t("exitCode", { code: item.exitCode })}</span>}
          </div>
          {item.output && <Collapsible summary={t("output")} text={item.output} open={item.output.length < LONG_OUTPUT && item.status === "running"} />}
          <TaskOutputOf texts={[item.output]} />
        </div>
      );
    case "fileChange":
      return (
        <div className="item item-file">
          <div className="item-head">
            <span className="item-kind">{t("fileChange")}</span>
            <span className="item-title">
              <BidiText text={item.changes.map((c) => c.path).join(", ")} />
            </span>
            {status(item.status)}
          </div>
          {item.changes.map((c, i) => c.diff && <Diff key={i} diff={c.diff} />)}
          {item.output && <p className="muted item-note">{item.output}</p>}
        </div>
      );
    case "tool":
      return (
        <div className="item item-tool">
          <div className="item-head">
            <span className="item-kind">{t("tool")}</span>
            <span className="item-title">{item.name}</span>
            {status(item.status)}
          </div>
          {item.input && <Collapsible summary={t("tool")} text={item.input} />}
          {item.output && <Collapsible summary={t("output")} text={item.output} open={item.status === "failed" && item.output.length < LONG_OUTPUT} />}
          <TaskOutputOf texts={[item.output, item.input]} />
        </div>
      );
    case "plan":
      return (
        <div className="item item-plan">
          <div className="item-head">
            <span className="item-kind">{t("plan")}</span>
          </div>
          {item.text && <Markdown text={item.text} />}
          {item.steps.length > 0 && (
            <ol>
              {item.steps.map((s, i) => (
                <li key={i} className={`plan-${s.status}`}>
                  {s.step}
                </li>
              ))}
            </ol>
          )}
        </div>
      );
    case "review":
      return item.phase === "entered" ? (
        <div className="item notice notice-info" role="status">
          {t("reviewEntered", { target: item.text })}
        </div>
      ) : (
        <section className="item item-review" aria-label={t("reviewFindings")}>
          <div className="item-head">
            <span className="item-kind">{t("reviewFindings")}</span>
          </div>
          {item.text ? <Markdown text={item.text} /> : <p className="muted">{t("reviewEnded")}</p>}
        </section>
      );
    case "blocked":
      return (
        <div className="item notice notice-warning item-blocked" role="status">
          <p className="blocked-title">
            <strong>{t(item.what === "command" ? "blockedCommand" : item.what === "question" ? "blockedQuestion" : "blockedOther")}</strong>
          </p>
          <p>{t(item.what === "command" ? "blockedCommandWhy" : item.what === "question" ? "blockedQuestionWhy" : "blockedOtherWhy")}</p>
          <p className="muted">
            <code className="native-text">{item.reason}</code>
          </p>
          {item.way && onAccessMode && (
            <button type="button" className="small" onClick={() => onAccessMode(item.way!)}>
              {t(item.way === "full-access" ? "blockedUseFullAccess" : "blockedUsePlan")}
            </button>
          )}
        </div>
      );
    case "notice":
      return (
        <div className={`item notice notice-${item.level}`} role={item.level === "error" ? "alert" : "status"}>
          {item.textKey ? t(item.textKey, item.values ?? {}) : <BidiText text={item.text} />}
          {item.textKey && item.text && (
            <>
              {" "}
              <code className="native-text">
                <BidiText text={item.text} />
              </code>
            </>
          )}
        </div>
      );
  }
});

export function Diff({ diff }: { diff: string }) {
  const { t } = useTranslation("conversation");
  const lines = diff.split("\n");
  const long = lines.length > 40;
  const body = (
    <pre className="diff">
      {lines.map((line, i) => (
        <span key={i} className={line.startsWith("+") ? "add" : line.startsWith("-") ? "del" : line.startsWith("@@") ? "hunk" : undefined}>
          <BidiText text={line} />
          {"\n"}
        </span>
      ))}
    </pre>
  );
  return long ? (
    <details className="item-details">
      <summary>{t("diffLines", { count: lines.length })}</summary>
      {body}
    </details>
  ) : (
    body
  );
}
