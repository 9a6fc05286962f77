// The virtualised file tree: role "tree", one "treeitem" per visible row
// named by its file name, folders listed when first opened.
import { useVirtualizer } from "@tanstack/react-virtual";
import { useEffect, useMemo, useRef } from "react";
import { useTranslation } from "react-i18next";
import { Name, nameText } from "../../components/Name";
import { openFile, select, toggleFolder, useFiles } from "../../stores/files";
import { fileDragData, visibleRows, type TreeRow } from "../../stores/files/tree";

const ROW = 24;

// `onOpen` follows a file opened from the tree (the side panel brings the
// Files tab forward to show it).
export function FileTree({ workspaceId, label, onOpen }: { workspaceId: string; label: string; onOpen?: (path: string) => void }) {
  const { t } = useTranslation("files");
  const state = useFiles((s) => s.byWorkspace[workspaceId]);
  // The benchmark times a new listing from its answer to this render (the
  // page's merge of it) and from here to the frame that shows it.
  useMemo(() => state?.tree && performance.mark("files:tree-render"), [state?.tree]);
  const rows = useMemo(() => (state ? visibleRows(state.tree, state.expanded) : []), [state?.tree, state?.expanded]);
  const scroller = useRef<HTMLDivElement>(null);
  const virtual = useVirtualizer({ count: rows.length, getScrollElement: () => scroller.current, estimateSize: () => ROW, overscan: 12 });
  useEffect(() => {
    if (rows.length === 0) return;
    const frame = requestAnimationFrame(() => performance.mark("files:tree-painted"));
    return () => cancelAnimationFrame(frame);
  }, [state?.tree]);
  const selected = state?.selected ?? null;
  const selectedIndex = rows.findIndex((r) => r.path === selected);

  const activate = (row: TreeRow) => {
    if (row.isDir) toggleFolder(workspaceId, row.path);
    else {
      void openFile(workspaceId, row.path);
      onOpen?.(row.path);
    }
  };

  const focusRow = (index: number) => {
    const row = rows[index];
    if (!row) return;
    select(workspaceId, row.path);
    virtual.scrollToIndex(index);
    requestAnimationFrame(() => scroller.current?.querySelector<HTMLElement>(`[data-index="${index}"]`)?.focus());
  };

  const onKeyDown = (event: React.KeyboardEvent) => {
    const at = selectedIndex;
    const row = rows[at];
    switch (event.key) {
      case "ArrowDown":
        focusRow(Math.min(rows.length - 1, at + 1));
        break;
      case "ArrowUp":
        focusRow(Math.max(0, at - 1));
        break;
      case "Home":
        focusRow(0);
        break;
      case "End":
        focusRow(rows.length - 1);
        break;
      case "ArrowRight":
        if (row?.isDir && !row.expanded) toggleFolder(workspaceId, row.path, true);
        else focusRow(at + 1);
        break;
      case "ArrowLeft":
        if (row?.isDir && row.expanded) toggleFolder(workspaceId, row.path, false);
        else if (row) {
          const parent = rows.findIndex((r) => r.isDir && row.path.startsWith(r.path + "/") && r.depth === row.depth - 1);
          if (parent >= 0) focusRow(parent);
        }
        break;
      case "Enter":
      case " ":
        if (row) activate(row);
        break;
      default:
        return;
    }
    event.preventDefault();
  };

  const marks = state?.marks;
  const loading = state?.loading;
  return (
    <div ref={scroller} className="file-tree-scroll">
      <div role="tree" aria-label={label} className="file-tree" style={{ height: virtual.getTotalSize() }} onKeyDown={onKeyDown}>
        {virtual.getVirtualItems().map((item) => {
          const row = rows[item.index]!;
          const mark = marks?.get(row.path);
          const isSelected = row.path === selected;
          const focusable = isSelected || (selectedIndex < 0 && item.index === 0);
          // The row's name says what it shows: the name, then the git state.
          const markWord = mark ? t(`gitMark_${mark === "•" ? "dir" : mark}`, { defaultValue: t("gitMark", { mark }) }) : "";
          return (
            <div
              key={row.path}
              role="treeitem"
              data-index={item.index}
              aria-label={markWord ? `${nameText(row.name)} ${markWord}` : nameText(row.name)}
              aria-level={row.depth + 1}
              aria-expanded={row.isDir ? row.expanded : undefined}
              aria-selected={isSelected}
              aria-busy={row.isDir && loading?.has(row.path) ? true : undefined}
              tabIndex={focusable ? 0 : -1}
              className={`file-row${isSelected ? " selected" : ""}${row.ignored ? " ignored" : ""}`}
              style={{ transform: `translateY(${item.start}px)`, paddingLeft: 6 + row.depth * 14 }}
              draggable={!row.isDir}
              onDragStart={(e) => {
                for (const [type, data] of fileDragData(workspaceId, row.path)) e.dataTransfer.setData(type, data);
                e.dataTransfer.effectAllowed = "copy";
              }}
              onClick={() => activate(row)}
              onFocus={() => !isSelected && select(workspaceId, row.path)}
            >
              <span className="file-twisty" aria-hidden="true">
                {row.isDir ? (row.expanded ? "▾" : "▸") : ""}
              </span>
              <span className="file-name">
                <Name text={row.name} />
              </span>
              {row.hasMore && row.expanded && (
                <span className="file-more" title={t("folderTruncated")}>
                  …
                </span>
              )}
              {mark && (
                // The letter is drawn by the style sheet: the row's name says the
                // state in words, and the letter is not text that name must hold.
                <span className={`git-mark git-${mark === "•" ? "dir" : mark.toLowerCase()}`} data-mark={mark} aria-hidden="true" title={markWord} />
              )}
            </div>
          );
        })}
      </div>
    </div>
  );
}
