// The commit history of a workspace, paged as the command pages it, with
// graph lanes, search, author and date filters, and the chosen commit's
// details beside it.
import { useVirtualizer } from "@tanstack/react-virtual";
import { useEffect, useMemo, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { BidiText, showBidi } from "../../components/bidi";
import { Name } from "../../components/Name";
import { ErrorText } from "../../components/Dialog";
import { Splitter } from "../../components/Splitter";
import { registerStrings } from "../../i18n";
import type { GitHistoryCommit } from "../../stores/git/types";
import { CommitDetails } from "./CommitDetails";
import { GoToRevision } from "./GoToRevision";
import { GraphCell } from "./Graph";
import type { LaneRow } from "./lanes";
import { RefChips } from "./RefChips";
import { PAGE, useHistoryPages } from "./usePages";
import { strings } from "./strings";
import "./history.css";

registerStrings("history", strings);

const ROW = 44;

interface Filters {
  query: string;
  author: string;
  from: string;
  to: string;
  branch: string;
}

function seconds(date: string, endOfDay: boolean): number | null {
  if (!date) return null;
  const ms = Date.parse(date + (endOfDay ? "T23:59:59" : "T00:00:00"));
  return Number.isFinite(ms) ? Math.floor(ms / 1000) : null;
}

function useDebounced<T>(value: T, ms: number): T {
  const [out, setOut] = useState(value);
  useEffect(() => {
    const timer = setTimeout(() => setOut(value), ms);
    return () => clearTimeout(timer);
  }, [value, ms]);
  return out;
}

export default function GitHistoryPanel({ workspaceId }: { workspaceId: string }) {
  const { t, i18n } = useTranslation("history");
  const [filters, setFilters] = useState<Filters>({ query: "", author: "", from: "", to: "", branch: "" });
  const applied = useDebounced(filters, 300);
  const [selected, setSelected] = useState<GitHistoryCommit | null>(null);
  const [listWidth, setListWidth] = useState(600);

  const params = useMemo(
    () => ({
      workspaceId,
      // The empty field reads "All branches", and lists them.
      branch: applied.branch.trim() || "all",
      query: applied.query.trim() || null,
      author: applied.author.trim() || null,
      dateFrom: seconds(applied.from, false),
      dateTo: seconds(applied.to, true),
    }),
    [workspaceId, applied],
  );
  const { pages, loading, error, load, refetch, visible } = useHistoryPages(params);

  const scroller = useRef<HTMLDivElement>(null);
  const virtual = useVirtualizer({ count: pages.count, getScrollElement: () => scroller.current, estimateSize: () => ROW, overscan: 15 });
  const items = virtual.getVirtualItems();
  const first = items.length ? items[0]!.index : 0;
  const last = items.length ? items[items.length - 1]!.index : -1;
  visible.current = [first, Math.max(first, last)];
  const commitAt = (i: number) => pages.chunks.get(Math.floor(i / PAGE))?.commits[i % PAGE];
  const rowAt = (i: number) => pages.chunks.get(Math.floor(i / PAGE))?.rows[i % PAGE];
  useEffect(() => {
    if (pages.hasMore && !loading && last >= pages.count - 40) void load(false);
    for (let index = Math.floor(first / PAGE); index <= Math.floor(Math.max(first, last) / PAGE); index++) if (!pages.chunks.has(index)) void refetch(index);
  }, [first, last, pages, loading, load, refetch]);

  const width = useMemo(() => {
    let w = 1;
    for (const chunk of pages.chunks.values()) for (const r of chunk.rows) w = Math.max(w, r.width);
    return Math.min(8, w);
  }, [pages.chunks]);
  const set = (key: keyof Filters) => (e: React.ChangeEvent<HTMLInputElement>) => setFilters((f) => ({ ...f, [key]: e.target.value }));
  const date = (ts: number) => (ts ? new Date(ts * 1000).toLocaleDateString(i18n.language) : "");
  const chosen = selected;
  // A typed revision: chosen, and brought into view when the list holds it.
  const jumpTo = (commit: GitHistoryCommit) => {
    for (const [index, chunk] of pages.chunks) {
      const at = chunk.commits.findIndex((c) => c.sha === commit.sha);
      if (at >= 0) {
        setSelected(chunk.commits[at]!);
        virtual.scrollToIndex(index * PAGE + at, { align: "center" });
        return;
      }
    }
    setSelected(commit);
  };

  return (
    <div className="history">
      <div className="history-list-side" style={{ width: listWidth }}>
        <form className="history-filters" aria-label={t("filters")} role="search" onSubmit={(e) => e.preventDefault()}>
          <input type="search" aria-label={t("query")} placeholder={t("query")} value={filters.query} onChange={set("query")} />
          <input aria-label={t("author")} placeholder={t("author")} value={filters.author} onChange={set("author")} />
          <input aria-label={t("branch")} placeholder={t("allBranches")} list={`history-branches-${workspaceId}`} value={filters.branch} onChange={set("branch")} />
          <datalist id={`history-branches-${workspaceId}`}>
            <option value="all">{t("allBranches")}</option>
          </datalist>
          <label className="history-date">
            <span>{t("from")}</span>
            <input type="date" aria-label={t("from")} value={filters.from} onChange={set("from")} />
          </label>
          <label className="history-date">
            <span>{t("to")}</span>
            <input type="date" aria-label={t("to")} value={filters.to} onChange={set("to")} />
          </label>
          <button type="button" className="small icon-button" aria-label={t("refresh")} title={t("refresh")} onClick={() => void load(true)}>
            ⟳
          </button>
        </form>
        <GoToRevision workspaceId={workspaceId} onFound={jumpTo} />
        <p className="muted history-count" role="status">
          {loading && !pages.count ? t("loading") : t("count", { shown: pages.count, total: pages.total })}
          {loading && pages.count > 0 && <> · {t("loadingMore")}</>}
        </p>
        <ErrorText error={error} />
        {!loading && !error && pages.count === 0 && <p className="muted">{t("empty")}</p>}
        <div className="history-scroll" ref={scroller}>
          <ul aria-label={t("commits")} className="history-list" style={{ height: virtual.getTotalSize() }}>
            {items.map((item) => {
              const c = commitAt(item.index);
              const row = rowAt(item.index);
              if (!c || !row)
                return (
                  <li key={item.key} aria-busy="true" aria-setsize={pages.total} aria-posinset={item.index + 1} className="history-row muted" style={{ transform: `translateY(${item.start}px)`, height: ROW }}>
                    <span className="history-placeholder">…</span>
                  </li>
                );
              return <CommitRow key={c.sha} commit={c} row={row} index={item.index} start={item.start} total={pages.total} selected={selected?.sha === c.sha} width={width} date={date} onSelect={() => setSelected(c)} />;
            })}
          </ul>
        </div>
      </div>
      <Splitter label={t("resize")} orientation="vertical" value={listWidth} min={300} max={1000} direction={1} onChange={setListWidth} />
      <div className="history-details-side">
        {chosen ? <CommitDetails workspaceId={workspaceId} commit={chosen} onChanged={() => void load(true)} /> : <p className="muted">{t("select")}</p>}
      </div>
    </div>
  );
}

// One commit of the list: its lanes, subject with its branches and tags,
// author, date and short hash; placed at `start` by the virtual list.
function CommitRow({
  commit,
  row,
  index,
  start,
  total,
  selected,
  width,
  date,
  onSelect,
}: {
  commit: GitHistoryCommit;
  row: LaneRow;
  index: number;
  start: number;
  total: number;
  selected: boolean;
  width: number;
  date: (ts: number) => string;
  onSelect: () => void;
}) {
  return (
    <li
      aria-label={showBidi(commit.summary)}
      aria-setsize={total}
      aria-posinset={index + 1}
      aria-current={selected ? "true" : undefined}
      className={selected ? "history-row selected" : "history-row"}
      style={{ transform: `translateY(${start}px)`, height: ROW }}
    >
      <button type="button" className="history-row-button" onClick={onSelect}>
        <GraphCell row={row} height={ROW} width={width} />
        {/* Two lines: the subject has the row's whole width, and the branch
            labels the second line beside the author, the date and the hash. */}
        <span className="history-summary">
          <span className="history-subject" title={showBidi(commit.summary)}>
            <BidiText text={commit.summary} />
          </span>
          <span className="history-line">
            {commit.refs.length > 0 ? <RefChips refs={commit.refs} /> : <span className="history-refs" />}
            <span className="history-author muted">
              <Name text={commit.author} />
            </span>
            <span className="history-date-cell muted">{date(commit.timestamp)}</span>
            <code className="history-sha muted">{commit.shortSha}</code>
          </span>
        </span>
      </button>
    </li>
  );
}
