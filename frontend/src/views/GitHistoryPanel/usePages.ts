// The history's pages as the command pages them: read in order as the list
// nears its end, dropped away from the view and read again when scrolled
// back to, all read anew when the branch moved under them.
import { useCallback, useEffect, useRef, useState } from "react";
import { nowT } from "../../i18n";
import { useTranslation } from "react-i18next";
import { errorText } from "../../stores/errors";
import { gitCall } from "../../stores/git/commands";
import { type GitHistoryCommit } from "../../stores/git/types";
import { readHistory } from "../../stores/git/panelReaders";
import { notify } from "../../stores/notices";
import { emptyLanes, extendLanes, type LaneRow, type LaneState } from "./lanes";
import { keptPages } from "./pages";

export const PAGE = 200;

export interface HistoryParams {
  workspaceId: string;
  branch: string;
  query: string | null;
  author: string | null;
  dateFrom: number | null;
  dateTo: number | null;
}

// The pages read so far: their lane states at each page's start are kept
// (small), their commits and rows only near the view, so scrolling a long
// history end to end keeps memory flat; a page scrolled back to is read again.
export interface Pages {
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

// `visible`: the first and last rows in view, set by the list as it draws.
export function useHistoryPages(params: HistoryParams) {
  const { t } = useTranslation("history");
  const [pages, setPages] = useState<Pages>(noPages);
  const [loading, setLoading] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const generation = useRef(0);
  const busy = useRef(false);
  const refetching = useRef(new Set<number>());
  const visible = useRef<[number, number]>([0, 0]);
  const pagesRef = useRef(pages);
  pagesRef.current = pages;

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
          notify("info", () => nowT(t)("expired"));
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
          notify("info", () => nowT(t)("expired"));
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

  return { pages, loading, error, load, refetch, visible };
}
