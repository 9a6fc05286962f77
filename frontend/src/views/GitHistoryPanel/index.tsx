// The commit history of a workspace, paged as the command pages it, with
// graph lanes, search, author and date filters, and the chosen commit's
// details beside it.
import { useVirtualizer } from "@tanstack/react-virtual";
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { BidiText, showBidi } from "../../components/bidi";
import { ErrorText } from "../../components/Dialog";
import { Splitter } from "../../components/Splitter";
import { registerStrings } from "../../i18n";
import { errorText } from "../../native";
import { gitCall } from "../../stores/git/commands";
import { readHistory, type GitHistoryCommit } from "../../stores/git/types";
import { notify } from "../../stores/notices";
import { CommitDetails } from "./CommitDetails";
import { GoToRevision } from "./GoToRevision";
import { GraphCell } from "./Graph";
import { emptyLanes, extendLanes, type LaneRow, type LaneState } from "./lanes";
import { keptPages } from "./pages";
import { strings } from "./strings";
import "./history.css";
import { Name, nameText } from "../../components/Name";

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

// The pages read so far: their lane states at each page's start are kept
// (small), their commits and rows only near the view, so scrolling a long
// history end to end keeps memory flat; a page scrolled back to is read again.
interface Pages {
  chunks: Map<number, { commits: GitHistoryCommit[]; rows: LaneRow[] }>;
  starts: LaneState[];
  count: number;
  snapshotId: string | null;
  total: number;
  hasMore: boolean;
}

const KEEP_PAGES = 2;

function noPages(): Pages {
  return { chunks: new Map(), starts: [emptyLanes()], count: 0, snapshotId: null, total: 0, hasMore: false };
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
  const [pages, setPages] = useState<Pages>(noPages);
  const [loading, setLoading] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [selected, setSelected] = useState<GitHistoryCommit | null>(null);
  const [listWidth, setListWidth] = useState(520);
  const generation = useRef(0);
  const busy = useRef(false);
  const refetching = useRef(new Set<number>());
  const visible = useRef<[number, number]>([0, 0]);
  const pagesRef = useRef(pages);
  pagesRef.current = pages;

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

  const prune = (chunks: Pages["chunks"]) => {
    const [from, to] = keptPages(visible.current[0], visible.current[1], PAGE, KEEP_PAGES);
    for (const index of [...chunks.keys()]) if (index < from || index > to) chunks.delete(index);
  };

  // The next page in order (reset: the first, the filters or the branch changed).
  const load = useCallback(
    async (reset: boolean) => {
      if (busy.current && !reset) return;
      const mine = reset ? ++generation.current : generation.current;
      const base = reset ? noPages() : pagesRef.current;
      busy.current = true;
      setLoading(true);
      setError(null);
      try {
        const page = readHistory(await gitCall("get_git_commit_history", { ...params, snapshotId: base.snapshotId, offset: base.count, limit: PAGE }));
        if (mine !== generation.current) return;
        const index = base.starts.length - 1;
        const { state, rows } = extendLanes(base.starts[index]!, page.commits);
        const chunks = new Map(base.chunks);
        chunks.set(index, { commits: page.commits, rows });
        prune(chunks);
        const next: Pages = {
          chunks,
          starts: page.commits.length ? [...base.starts, state] : base.starts,
          count: base.count + page.commits.length,
          snapshotId: page.snapshotId,
          total: page.total,
          hasMore: page.hasMore && page.commits.length > 0,
        };
        pagesRef.current = next;
        setPages(next);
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

  // A page read before and dropped since, read again from its lane state.
  const refetch = useCallback(
    async (index: number) => {
      const base = pagesRef.current;
      if (refetching.current.has(index) || base.chunks.has(index) || index >= base.starts.length - 1) return;
      refetching.current.add(index);
      const mine = generation.current;
      try {
        const page = readHistory(await gitCall("get_git_commit_history", { ...params, snapshotId: base.snapshotId, offset: index * PAGE, limit: PAGE }));
        if (mine !== generation.current) return;
        const { rows } = extendLanes(base.starts[index]!, page.commits);
        const current = pagesRef.current;
        const chunks = new Map(current.chunks);
        chunks.set(index, { commits: page.commits, rows });
        prune(chunks);
        const next = { ...current, chunks };
        pagesRef.current = next;
        setPages(next);
      } catch (e) {
        if (mine !== generation.current) return;
        const text = errorText(e);
        if (/snapshot expired/i.test(text)) {
          notify("info", t("expired"));
          void load(true);
        } else setError(text);
      } finally {
        refetching.current.delete(index);
      }
    },
    [params, load, t],
  );

  useEffect(() => {
    pagesRef.current = noPages();
    setPages(pagesRef.current);
    void load(true);
  }, [load]);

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
              return (
                <li
                  key={c.sha}
                  aria-label={showBidi(c.summary)}
                  aria-setsize={pages.total}
                  aria-posinset={item.index + 1}
                  aria-current={selected?.sha === c.sha ? "true" : undefined}
                  className={selected?.sha === c.sha ? "history-row selected" : "history-row"}
                  style={{ transform: `translateY(${item.start}px)`, height: ROW }}
                >
                  <button type="button" className="history-row-button" onClick={() => setSelected(c)}>
                    <GraphCell row={row} height={ROW} width={width} />
                    <span className="history-summary">
                      <span className="history-subject">
                        <BidiText text={c.summary} />
                      </span>
                      {c.refs.length > 0 && <RefChips refs={c.refs} />}
                    </span>
                    <span className="history-author muted">
                      <BidiText text={c.author} />
                    </span>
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

// A commit's branches and tags after its subject: whole chips, as many as
// fit on the row, and the count of the rest (named in full on hover).
function RefChips({ refs }: { refs: readonly string[] }) {
  const { t } = useTranslation("history");
  const box = useRef<HTMLSpanElement>(null);
  const [rest, setRest] = useState<readonly string[]>([]);
  useLayoutEffect(() => {
    const node = box.current;
    if (!node) return;
    // Chips that do not fit wrap below the row's one line, out of sight; one
    // that the line cuts is hidden too, never shown cut.
    const count = () => {
      const line = node.getBoundingClientRect();
      const out: string[] = [];
      (Array.from(node.children) as HTMLElement[]).forEach((chip, at) => {
        const box = chip.getBoundingClientRect();
        const fits = box.top < line.top + 1 && box.right <= line.right + 0.5;
        chip.style.visibility = fits ? "" : "hidden";
        if (!fits && refs[at] !== undefined) out.push(refs[at]);
      });
      setRest((before) => (before.length === out.length && before.every((r, i) => r === out[i]) ? before : out));
    };
    count();
    if (typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(count);
    observer.observe(node);
    return () => observer.disconnect();
  }, [refs]);
  return (
    <>
      <span ref={box} className="history-refs" title={nameText(refs.join(", "))}>
        {refs.map((r) => (
          <span key={r} className="history-ref">
            <Name text={r} />
          </span>
        ))}
      </span>
      {rest.length > 0 && (
        <span className="history-ref history-ref-more" role="img" aria-label={t("moreRefs", { count: rest.length, names: nameText(rest.join(", ")) })}>
          +{rest.length}
        </span>
      )}
    </>
  );
}
