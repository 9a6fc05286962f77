// The thread's items, virtualised: only the rows on screen are in the page,
// measured as they render. The list follows the stream while the user is at
// its end and stays put when they scrolled up.
import { useVirtualizer } from "@tanstack/react-virtual";
import { memo, useEffect, useLayoutEffect, useRef } from "react";
import { useTranslation } from "react-i18next";
import { BidiText } from "../../components/bidi";
import { Markdown } from "../../components/markdown/Markdown";
import type { TextKey } from "../../i18n";
import type { ItemStatus, ThreadItem } from "../../stores/conversations/reducer";
import { ENGINE_LABELS } from "./strings";

const LONG_OUTPUT = 1200;

interface MessageListProps {
  items: ThreadItem[];
  label: string;
  footer?: React.ReactNode;
  // Offered on each user message after the first, when the engine rewinds.
  onRewind?: ((itemId: string) => void) | null;
  // A rail beside the list with a mark per user message that scrolls to it.
  anchors?: boolean;
}

export function MessageList({ items, label, footer, onRewind, anchors = false }: MessageListProps) {
  const { t } = useTranslation("conversation");
  const firstUser = items.find((i) => i.kind === "user")?.id;
  const scroller = useRef<HTMLDivElement>(null);
  const atEnd = useRef(true);
  const virtualizer = useVirtualizer({
    count: items.length,
    getScrollElement: () => scroller.current,
    estimateSize: () => 72,
    overscan: 6,
    getItemKey: (at) => items[at]?.id ?? at,
    // Rows measured while a long session opens are rendered again once
    // together, not once each in its own synchronous render.
    useFlushSync: false,
  });
  useEffect(() => {
    const el = scroller.current;
    if (!el) return;
    const onScroll = () => {
      atEnd.current = el.scrollHeight - el.scrollTop - el.clientHeight < 48;
    };
    el.addEventListener("scroll", onScroll, { passive: true });
    return () => el.removeEventListener("scroll", onScroll);
  }, []);
  const last = items[items.length - 1];
  const lastSize = last ? (last.kind === "agent" ? last.text.length : 0) : 0;
  useLayoutEffect(() => {
    if (atEnd.current && items.length > 0) virtualizer.scrollToIndex(items.length - 1, { align: "end" });
  }, [items.length, lastSize, virtualizer]);

  const userRows = anchors ? items.flatMap((item, at) => (item.kind === "user" ? [{ at, text: item.text }] : [])) : [];
  const list = (
    <div ref={scroller} className="message-scroller" role="log" aria-label={label} aria-live="polite" tabIndex={0}>
      <div className="message-track" style={{ height: virtualizer.getTotalSize() }}>
        {virtualizer.getVirtualItems().map((row) => {
          const item = items[row.index];
          if (!item) return null;
          return (
            <div key={row.key} data-index={row.index} ref={virtualizer.measureElement} className="message-row" style={{ transform: `translateY(${row.start}px)` }}>
              <Item item={item} onRewind={onRewind && item.kind === "user" && item.id !== firstUser ? onRewind : null} />
            </div>
          );
        })}
      </div>
      {footer}
    </div>
  );
  if (userRows.length === 0) return list;
  return (
    <div className="message-area">
      {list}
      <nav className="message-anchors" aria-label={t("anchors")}>
        <ol>
          {userRows.map((row, n) => (
            <li key={row.at}>
              <button
                type="button"
                className="message-anchor"
                aria-label={t("anchorTo", { n: n + 1, text: row.text.slice(0, 60) })}
                title={row.text.slice(0, 120)}
                onClick={() => {
                  atEnd.current = row.at === items.length - 1;
                  virtualizer.scrollToIndex(row.at, { align: "start" });
                }}
              />
            </li>
          ))}
        </ol>
      </nav>
    </div>
  );
}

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

const Item = memo(function Item({ item, onRewind }: { item: ThreadItem; onRewind: ((itemId: string) => void) | null }) {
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
          {onRewind && (
            <button type="button" className="small msg-rewind" aria-label={t("rewindHere", { text: item.text.slice(0, 40) })} onClick={() => onRewind(item.id)}>
              {t("rewind")}
            </button>
          )}
        </article>
      );
    case "agent":
      return (
        <article className="msg msg-agent" aria-busy={item.streaming} aria-label={item.engine ? ENGINE_LABELS[item.engine] : undefined}>
          <Markdown text={item.text} streaming={item.streaming} />
        </article>
      );
    case "reasoning":
      return <Collapsible summary={<span className="item-kind">{t("reasoning")}</span>} text={item.text} open={item.streaming} />;
    case "command":
      return (
        <div className="item item-command">
          <div className="item-head">
            <span className="item-kind">{t("command")}</span>
            <code className="item-title">
              <BidiText text={item.command} />
            </code>
            {status(item.status)}
            {item.exitCode !== null && <span className="muted">{t("exitCode", { code: item.exitCode })}</span>}
          </div>
          {item.output && <Collapsible summary={t("output")} text={item.output} open={item.output.length < LONG_OUTPUT && item.status === "running"} />}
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
          {item.output && <Collapsible summary={t("output")} text={item.output} />}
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
    case "notice":
      return (
        <div className={`item notice notice-${item.level}`} role={item.level === "error" ? "alert" : "status"}>
          {item.textKey ? t(item.textKey) : <BidiText text={item.text} />}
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
