// The search palette: file names of the workspace (fuzzy) and text across
// its files; a result opens in the editor at its line.
import { useVirtualizer } from "@tanstack/react-virtual";
import { useEffect, useId, useMemo, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { Dialog, ErrorText } from "../../components/Dialog";
import { registerStrings } from "../../i18n";
import { errorText } from "../../stores/errors";
import { filesOf, loadTree, openFile, useFiles } from "../../stores/files";
import type { TextSearchResponse } from "../../stores/files/commands";
import { searchText, textSearchAvailable, type TextSearchOptions } from "../../stores/files/search";
import { fuzzyFilter } from "../../stores/files/tree";
import { activateTab, openOverlay } from "../../stores/ui";
import { ResultRow, rowKey, type Row } from "./ResultRow";
import { SearchOptions } from "./SearchOptions";
import { strings } from "./strings";
import "./search.css";

registerStrings("search", strings);

const FILE_RESULTS = 50;
const DEBOUNCE_MS = 250;

export default function SearchPalette({ workspaceId }: { workspaceId: string | null }) {
  const { t } = useTranslation("search");
  const [query, setQuery] = useState("");
  const [options, setOptions] = useState<TextSearchOptions>({ caseSensitive: false, wholeWord: false, isRegex: false });
  const [include, setInclude] = useState("");
  const [text, setText] = useState<TextSearchResponse | null>(null);
  const [searching, setSearching] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [activeIndex, setActiveIndex] = useState(0);
  const listId = useId();
  const scroller = useRef<HTMLDivElement>(null);
  const close = () => openOverlay(null);
  const textAvailable = textSearchAvailable();

  const tree = useFiles((s) => (workspaceId ? s.byWorkspace[workspaceId]?.tree : undefined));
  useEffect(() => {
    if (workspaceId && !filesOf(workspaceId).listed) void loadTree(workspaceId);
  }, [workspaceId]);
  const allFiles = useMemo(() => (tree ? Array.from(tree.nodes.values()).filter((n) => !n.isDir).map((n) => n.path) : []), [tree]);
  const fileHits = useMemo(() => (query.trim() ? fuzzyFilter(query.trim(), allFiles, FILE_RESULTS) : []), [query, allFiles]);

  useEffect(() => {
    setText(null);
    setError(null);
    if (!workspaceId || !textAvailable || query.trim().length < 2) return;
    let alive = true;
    const timer = setTimeout(() => {
      setSearching(true);
      searchText(workspaceId, query, options, include).then(
        (found) => alive && setText(found),
        (e) => alive && setError(errorText(e)),
      ).finally(() => alive && setSearching(false));
    }, DEBOUNCE_MS);
    return () => {
      alive = false;
      clearTimeout(timer);
    };
  }, [workspaceId, query, options, include, textAvailable]);

  const rows = useMemo<Row[]>(() => {
    const out: Row[] = [];
    if (fileHits.length) out.push({ kind: "heading", label: t("files") }, ...fileHits.map((path) => ({ kind: "file" as const, path })));
    const matches = text?.files.flatMap((f) => f.matches.map((m) => ({ kind: "match" as const, path: f.path, line: m.line, column: m.column, preview: m.preview }))) ?? [];
    if (matches.length) out.push({ kind: "heading", label: t("text") }, ...matches);
    return out;
  }, [fileHits, text, t]);
  const selectable = rows.map((r, i) => (r.kind === "heading" ? -1 : i)).filter((i) => i >= 0);
  const current = selectable.includes(activeIndex) ? activeIndex : (selectable[0] ?? -1);

  const virtual = useVirtualizer({ count: rows.length, getScrollElement: () => scroller.current, estimateSize: () => 30, overscan: 10 });

  const choose = (row: Row | undefined) => {
    if (!row || row.kind === "heading" || !workspaceId) return;
    close();
    activateTab(workspaceId, "files");
    void openFile(workspaceId, row.path, row.kind === "match" ? row.line : undefined, row.kind === "match" ? row.column : undefined);
  };

  const onKeyDown = (event: React.KeyboardEvent) => {
    const at = selectable.indexOf(current);
    let next: number | undefined;
    if (event.key === "ArrowDown") next = selectable[Math.min(selectable.length - 1, at + 1)];
    else if (event.key === "ArrowUp") next = selectable[Math.max(0, at - 1)];
    else if (event.key === "Enter") {
      event.preventDefault();
      choose(rows[current]);
      return;
    } else return;
    event.preventDefault();
    if (next !== undefined) {
      setActiveIndex(next);
      virtual.scrollToIndex(next);
    }
  };

  const optionId = (i: number) => `${listId}-${i}`;
  const toggle = (key: keyof typeof options) => setOptions((o) => ({ ...o, [key]: !o[key] }));

  return (
    <Dialog title={t("title")} onClose={close} wide>
      {!workspaceId ? (
        <p>{t("noWorkspace")}</p>
      ) : (
        <div className="search-palette">
          <input
            autoFocus
            type="text"
            aria-label={t("query")}
            aria-controls={listId}
            aria-activedescendant={current >= 0 ? optionId(current) : undefined}
            placeholder={t("placeholder")}
            value={query}
            onChange={(e) => {
              setQuery(e.target.value);
              setActiveIndex(0);
            }}
            onKeyDown={onKeyDown}
          />
          <SearchOptions options={options} onToggle={toggle} include={include} onInclude={setInclude} disabled={!textAvailable} />
          {!textAvailable && <p className="muted search-note">{t("textNotAvailable")}</p>}
          <ErrorText error={error} />
          <p className="muted search-note" role="status">
            {searching ? t("searching") : text ? t("summary", { files: text.file_count, matches: text.match_count }) : query.trim() && rows.length === 0 ? t("none") : ""}
          </p>
          {text?.limit_hit && <p className="search-note warn">{t("limit", { count: text.match_count })}</p>}
          <div ref={scroller} className="search-results">
            <div role="listbox" id={listId} aria-label={t("results")} style={{ height: virtual.getTotalSize(), position: "relative" }}>
              {virtual.getVirtualItems().map((item) => {
                const row = rows[item.index]!;
                return (
                  <ResultRow
                    key={rowKey(row)}
                    row={row}
                    id={optionId(item.index)}
                    active={item.index === current}
                    style={{ transform: `translateY(${item.start}px)` }}
                    onChoose={() => choose(row)}
                  />
                );
              })}
            </div>
          </div>
        </div>
      )}
    </Dialog>
  );
}
