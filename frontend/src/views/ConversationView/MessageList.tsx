// The thread's items, virtualised: only the rows on screen are in the page,
// measured as they render. The list follows the stream while the user is at
// its end and stays put when they scrolled up.
import { useVirtualizer, type Virtualizer } from "@tanstack/react-virtual";
import { useCallback, useEffect, useLayoutEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import type { ThreadItem } from "../../stores/conversations/reducer";
import { AnchorRail, useAnchorRows } from "./AnchorRail";
import { ThreadItemRow } from "./MessageRows";
import { textLines } from "./rowLines";
import { WorkspaceOfList } from "./TranscriptParts";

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
// How long after the person's wheel, touch or key a move up is theirs: a
// smooth scroll they started goes on for a moment.
const PERSON_SCROLL_MS = 1000;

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
  const painted = usePaintedOnce(items.length === 0);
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
  const end = useEndFollowing(scroller, track, virtualizer, items);
  const userRows = useAnchorRows(items, anchors);
  const toAnchor = useRef<(at: number) => void>(() => {});
  toAnchor.current = (at) => {
    end.following.current = at === items.length - 1;
    virtualizer.scrollToIndex(at, { align: "start" });
  };
  const goToAnchor = useCallback((at: number) => toAnchor.current(at), []);
  const list = (
    <div ref={scroller} className="message-scroller" role="log" aria-label={label} aria-live="polite" tabIndex={0}>
      <div ref={track} className="message-track" style={{ height: end.total }}>
        {virtualizer.getVirtualItems().map((row) => {
          const item = items[row.index];
          if (!item) return null;
          return (
            <div key={row.key} data-index={row.index} ref={row.index === items.length - 1 ? end.measureLast : virtualizer.measureElement} className="message-row" style={{ transform: `translateY(${row.start}px)` }}>
              <ThreadItemRow item={item} onRewind={onRewind && item.kind === "user" && item.id !== firstUser ? onRewind : null} onAccessMode={onAccessMode ?? null} />
            </div>
          );
        })}
      </div>
      {footer}
    </div>
  );
  const jumpButton = end.behind && (
    <button type="button" className="jump-to-end small" onClick={end.jump}>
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

// The first render of a list that opens full (a stored session) is of the
// rows on screen only: the rows past its edges are rendered once it has
// painted, so they add nothing to the time a long session takes to show.
function usePaintedOnce(initially: boolean): boolean {
  const [painted, setPainted] = useState(initially);
  useEffect(() => {
    if (painted) return;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const frame = requestAnimationFrame(() => (timer = setTimeout(() => setPainted(true))));
    return () => {
      cancelAnimationFrame(frame);
      clearTimeout(timer);
    };
  }, [painted]);
  return painted;
}

// Following the end of the list: true until the person scrolls up, true
// again once they are back at the end; `behind` while they are away from it.
function useEndFollowing(
  scroller: React.RefObject<HTMLDivElement | null>,
  track: React.RefObject<HTMLDivElement | null>,
  virtualizer: Virtualizer<HTMLDivElement, Element>,
  items: ThreadItem[],
) {
  const following = useRef(true);
  const [behind, setBehind] = useState(false);
  // While the view follows the end it keeps itself there; the virtualizer's
  // own correction for rows measured above the fold would only pull it away.
  virtualizer.shouldAdjustScrollPositionOnItemSizeChange = following.current ? () => false : undefined;
  const toEnd = useCallback(() => {
    const el = scroller.current;
    if (el) el.scrollTop = el.scrollHeight;
  }, [scroller]);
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
    // Only the person leaves the end: a wheel, a touch, a key or the scroll
    // bar just now. The list moves up by itself too, when rows below are
    // taken away or measured smaller (a stopped turn's rows, a queued
    // message sent), and the scroll that reports it may come once the next
    // rows have grown the list again.
    let moved = Number.NEGATIVE_INFINITY;
    let held = false;
    const byPerson = () => held || performance.now() - moved < PERSON_SCROLL_MS;
    const onInput = () => {
      moved = performance.now();
    };
    // The scroll bar is the list's own: a press on a row's button is no scroll.
    const onHold = (event: PointerEvent) => {
      if (event.type === "pointerdown" ? event.target !== el : !held) return;
      held = event.type === "pointerdown";
      moved = performance.now();
    };
    const onScroll = () => {
      const distance = el.scrollHeight - el.scrollTop - el.clientHeight;
      if (distance < END_SLACK) following.current = true;
      else if (el.scrollTop < lastTop - 1 && byPerson()) following.current = false;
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
    for (const name of ["wheel", "touchmove", "keydown"] as const) el.addEventListener(name, onInput, { passive: true });
    el.addEventListener("pointerdown", onHold);
    window.addEventListener("pointerup", onHold);
    window.addEventListener("pointercancel", onHold);
    return () => {
      el.removeEventListener("scroll", onScroll);
      for (const name of ["wheel", "touchmove", "keydown"] as const) el.removeEventListener(name, onInput);
      el.removeEventListener("pointerdown", onHold);
      window.removeEventListener("pointerup", onHold);
      window.removeEventListener("pointercancel", onHold);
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
  // To the list's real end, which the rows measured on the way keep it at:
  // the virtualizer's own scroll to the last row aims at its estimate of
  // the end, above it while rows are still unmeasured, and would take the
  // view from the end again.
  const jump = () => {
    following.current = true;
    setBehind(false);
    toEnd();
  };
  return { following, behind, measureLast, total, jump };
}
