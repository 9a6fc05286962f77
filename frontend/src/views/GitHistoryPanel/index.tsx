// The commit history of a workspace, paged as the command pages it, with
// graph lanes, search, author and date filters, and the chosen commit's
// details beside it.
import { useVirtualizer } from "@tanstack/react-virtual";
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { ErrorText } from "../../components/Dialog";
import { Splitter } from "../../components/Splitter";
import { registerStrings } from "../../i18n";
import { errorText } from "../../native";
import { gitCall } from "../../stores/gitApi";
import { readHistory, type GitHistoryCommit } from "../../stores/gitTypes";
import { notify } from "../../stores/notices";
import { CommitDetails } from "./CommitDetails";
import { GraphCell } from "./Graph";
import { emptyLanes, extendLanes, type LaneRow, type LaneState } from "./lanes";
import { strings } from "./strings";
import "./history.css";

registerStrings("history", strings);

const PAGE = 200;
const ROW = 30;

interface Filters {
  query: string;
  author: string;
  from: string;
  to: string;
  branch: string;
}

interface Pages {
  commits: GitHistoryCommit[];
  rows: LaneRow[];
  lanes: LaneState;
  snapshotId: string | null;
  total: number;
  hasMore: boolean;
}

const NO_PAGES: Pages = { commits: [], rows: [], lanes: emptyLanes(), snapshotId: null, total: 0, hasMore: false };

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
  const [pages, setPages] = useState<Pages>(NO_PAGES);
  const [loading, setLoading] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [selected, setSelected] = useState<string | null>(null);
  const [listWidth, setListWidth] = useState(520);
  const generation = useRef(0);
  const busy = useRef(false);
  const pagesRef = useRef(pages);
  pagesRef.current = pages;

  const params = useMemo(
    () => ({
      workspaceId,
      branch: applied.branch.trim() || null,
      query: applied.query.trim() || null,
      author: applied.author.trim() || null,
      dateFrom: seconds(applied.from, false),
      dateTo: seconds(applied.to, true),
    }),
    [workspaceId, applied],
  );

  const load = useCallback(
    async (reset: boolean) => {
      if (busy.current && !reset) return;
      const mine = reset ? ++generation.current : generation.current;
      const base = reset ? NO_PAGES : pagesRef.current;
      busy.current = true;
      setLoading(true);
      setError(null);
      try {
        const page = readHistory(
          await gitCall("get_git_commit_history", { ...params, snapshotId: base.snapshotId, offset: base.commits.length, limit: PAGE }),
        );
        if (mine !== generation.current) return;
        const { state, rows } = extendLanes(base.lanes, page.commits);
        setPages({
          commits: [...base.commits, ...page.commits],
          rows: [...base.rows, ...rows],
          lanes: state,
          snapshotId: page.snapshotId,
          total: page.total,
          hasMore: page.hasMore,
        });
      } catch (e) {
        if (mine !== generation.current) return;
        const text = errorText(e);
        // The branch moved under the pages: read them anew from the top.
        if (!reset && /snapshot expired/i.test(text)) {
          notify("info", t("expired"));
          busy.current = false;
          void load(true);
          return;
        }
        setError(text);
      } finally {
        if (mine === generation.current) {
          busy.current = false;
          setLoading(false);
        }
      }
    },
    [params, t],
  );

  useEffect(() => {
    setPages(NO_PAGES);
    pagesRef.current = NO_PAGES;
    void load(true);
  }, [load]);

  const scroller = useRef<HTMLDivElement>(null);
  const virtual = useVirtualizer({ count: pages.commits.length, getScrollElement: () => scroller.current, estimateSize: () => ROW, overscan: 15 });
  const items = virtual.getVirtualItems();
  const last = items.length ? items[items.length - 1]!.index : -1;
  useEffect(() => {
    if (pages.hasMore && !loading && last >= pages.commits.length - 40) void load(false);
  }, [last, pages.hasMore, pages.commits.length, loading, load]);

  const width = useMemo(() => Math.min(8, pages.rows.reduce((m, r) => Math.max(m, r.width), 1)), [pages.rows]);
  const set = (key: keyof Filters) => (e: React.ChangeEvent<HTMLInputElement>) => setFilters((f) => ({ ...f, [key]: e.target.value }));
  const date = (ts: number) => (ts ? new Date(ts * 1000).toLocaleDateString(i18n.language) : "");
  const chosen = pages.commits.find((c) => c.sha === selected) ?? null;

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
        <p className="muted history-count" role="status">
          {loading && !pages.commits.length ? t("loading") : t("count", { shown: pages.commits.length, total: pages.total })}
          {loading && pages.commits.length > 0 && <> · {t("loadingMore")}</>}
        </p>
        <ErrorText error={error} />
        {!loading && !error && pages.commits.length === 0 && <p className="muted">{t("empty")}</p>}
        <div className="history-scroll" ref={scroller}>
          <ul aria-label={t("commits")} className="history-list" style={{ height: virtual.getTotalSize() }} aria-setsize={pages.total}>
            {items.map((item) => {
              const c = pages.commits[item.index]!;
              return (
                <li
                  key={c.sha}
                  aria-label={c.summary}
                  aria-posinset={item.index + 1}
                  aria-current={selected === c.sha ? "true" : undefined}
                  className={selected === c.sha ? "history-row selected" : "history-row"}
                  style={{ transform: `translateY(${item.start}px)`, height: ROW }}
                >
                  <button type="button" className="history-row-button" onClick={() => setSelected(c.sha)}>
                    <GraphCell row={pages.rows[item.index]!} height={ROW} width={width} />
                    <span className="history-summary">
                      {c.refs.map((r) => (
                        <span key={r} className="history-ref">
                          {r}
                        </span>
                      ))}
                      {c.summary}
                    </span>
                    <span className="history-author muted">{c.author}</span>
                    <span className="history-date-cell muted">{date(c.timestamp)}</span>
                    <code className="history-sha muted">{c.shortSha}</code>
                  </button>
                </li>
              );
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
