// The Sessions tab's list, virtualised and read a page further when its end
// comes into view: a row per session with its pick box, its title, agent,
// folder and time, and its menu of changes.
import { useVirtualizer } from "@tanstack/react-virtual";
import { useEffect, useMemo, useRef } from "react";
import { useTranslation } from "react-i18next";
import { engineName } from "../../i18n";
import { MenuButton } from "../../components/Menu";
import { Name, Title, titleText } from "../../components/Name";
import { loadMoreSessions, SYSTEM_FOLDER, titleKey, type FolderRow, type SessionEntry, type SessionList } from "../../stores/sessionCatalog";
import { folderLabel } from "./FolderDialog";
import { repeatedTitles } from "./repeatedTitles";

export const entryKey = (entry: Pick<SessionEntry, "engine" | "sessionId">) => `${entry.engine}:${entry.sessionId}`;

// A list's time, in seconds or milliseconds since the epoch, in the page's language.
export function useShownTime(): (ms: number) => string {
  const { i18n } = useTranslation("conversation");
  return (ms) => (ms > 0 ? new Date(ms < 1e12 ? ms * 1000 : ms).toLocaleString(i18n.language === "zh" ? "zh-CN" : "en", { dateStyle: "medium", timeStyle: "short" }) : "");
}

// What a row's menu does with its session.
export interface SessionRowActions {
  open: (entry: SessionEntry) => void;
  rename: (entry: SessionEntry) => void;
  fork: (entry: SessionEntry) => void;
  moveToFolder: ((entry: SessionEntry) => void) | null;
  archive: (entry: SessionEntry) => void;
  remove: (entry: SessionEntry) => void;
}

interface SessionRowsProps {
  workspaceId: string;
  list: SessionList | undefined;
  entries: SessionEntry[];
  // Titles shared by sessions of different workspaces: those rows name their workspace.
  ambiguous: ReadonlySet<string>;
  folders: FolderRow[];
  picked: ReadonlySet<string>;
  onPick: (entry: SessionEntry, on: boolean) => void;
  actions: SessionRowActions;
}

export function SessionRows({ workspaceId, list, entries, ambiguous, folders, picked, onPick, actions }: SessionRowsProps) {
  const { t } = useTranslation("conversation");
  const when = useShownTime();
  const scroller = useRef<HTMLDivElement>(null);
  const virtualizer = useVirtualizer({ count: entries.length, getScrollElement: () => scroller.current, estimateSize: () => 44, overscan: 8 });
  // The next page when the end comes into view.
  const items = virtualizer.getVirtualItems();
  const lastShown = items[items.length - 1]?.index ?? -1;
  useEffect(() => {
    if (list?.cursor && lastShown >= entries.length - 1 && !list.loading) void loadMoreSessions(workspaceId);
  }, [lastShown, entries.length, list?.cursor, list?.loading, workspaceId]);
  // Titles more than one row shows: their rows' controls are named by the
  // workspace and the time too, so that a list of the page's controls (a
  // screen reader's) tells them apart.
  const repeated = useMemo(() => repeatedTitles(entries.map((e) => e.title), t("untitled")), [entries, t]);
  const archived = list?.status === "archived";
  const folderOf = (entry: SessionEntry) => (entry.folderId ? folders.find((f) => f.id === entry.folderId) : undefined);
  return (
    <div ref={scroller} className="sessions-scroller">
      <ul className="plain-list" style={{ height: virtualizer.getTotalSize(), position: "relative", margin: 0, padding: 0 }}>
        {items.map((row) => {
          const entry = entries[row.index];
          if (!entry) return null;
          const shown = entry.title.trim() || t("untitled");
          const where = entry.workspaceLabel?.trim();
          const title = !repeated.has(titleKey(shown))
            ? titleText(shown)
            : where
              ? t("titleWhereWhen", { title: titleText(shown), workspace: titleText(where), when: when(entry.updatedAt) })
              : t("titleWhen", { title: titleText(shown), when: when(entry.updatedAt) });
          const inFolder = folderOf(entry);
          return (
            <li key={entryKey(entry)} className="session-row" style={{ transform: `translateY(${row.start}px)`, height: row.size }}>
              <input type="checkbox" aria-label={t("pick", { title })} checked={picked.has(entryKey(entry))} onChange={(e) => onPick(entry, e.target.checked)} />
              <button type="button" className="session-open" onClick={() => actions.open(entry)}>
                <Title className="session-title" text={shown} />
                {ambiguous.has(titleKey(shown)) && (
                  <span className="session-workspace muted">
                    <Name text={entry.workspaceLabel ?? entry.workspaceId ?? ""} />
                  </span>
                )}
                <span className={`engine-badge engine-${entry.engine}`}>{engineName(entry.engine)}</span>
                {inFolder && list?.folderId !== inFolder.id && (
                  <span className="session-folder muted">{inFolder.id === SYSTEM_FOLDER ? t("systemFolder") : folderLabel(inFolder)}</span>
                )}
                <span className="muted">{when(entry.updatedAt)}</span>
              </button>
              <MenuButton
                label={t("actions", { title })}
                className="icon-button"
                items={[
                  { label: t("open"), onSelect: () => actions.open(entry) },
                  { label: t("rename"), onSelect: () => actions.rename(entry) },
                  { label: t("fork"), onSelect: () => actions.fork(entry), disabled: entry.engine !== "claude" && entry.engine !== "codex" },
                  ...(actions.moveToFolder ? [{ label: t("moveToFolder"), onSelect: () => actions.moveToFolder?.(entry) }] : []),
                  { label: archived ? t("unarchive") : t("archive"), onSelect: () => actions.archive(entry) },
                  "separator",
                  { label: t("delete"), danger: true, onSelect: () => actions.remove(entry) },
                ]}
              >
                ⋯
              </MenuButton>
            </li>
          );
        })}
      </ul>
      {list?.loading && entries.length > 0 && (
        <p className="muted" role="status">
          {t("loading")}
        </p>
      )}
    </div>
  );
}
