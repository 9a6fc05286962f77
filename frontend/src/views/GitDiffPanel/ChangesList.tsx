// The changed files with their letters and line counts, each with stage,
// unstage and discard (discard asks first), and the actions on all files.
import { useVirtualizer } from "@tanstack/react-virtual";
import { useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { Name, nameText, titleText } from "../../components/Name";
import { ConfirmDialog } from "../../components/ConfirmDialog";
import { ErrorText } from "../../components/Dialog";
import { useAction } from "../../components/useAction";
import type { TextKey } from "../../i18n";
import { gitChange, gitChangeEach, type ChangeRow } from "../../stores/git";

interface ChangesListProps {
  workspaceId: string;
  rows: ChangeRow[];
  selected: string | null;
  onSelect?: (path: string) => void;
  compact?: boolean;
}

const ROW = 34;

function Letters({ row }: { row: ChangeRow }) {
  const { t } = useTranslation("git");
  const tag = (letter: string, side: "staged" | "unstaged") => {
    // A letter git may add later has no text here and shows as itself.
    const word = t(`letter_${letter}` as TextKey<"git">, { defaultValue: letter });
    return (
      <abbr key={side} className={`git-letter git-letter-${letter}`} title={`${word} (${t(side)})`}>
        {letter}
      </abbr>
    );
  };
  if (row.conflicted) return <span className="git-letter git-letter-C" title={t("conflicted")}>C</span>;
  if (row.untracked) return <span className="git-letter git-letter-U" title={t("untracked")}>U</span>;
  return <>{[row.staged && tag(row.staged, "staged"), row.unstaged && tag(row.unstaged, "unstaged")]}</>;
}

export function ChangesList({ workspaceId, rows, selected, onSelect, compact }: ChangesListProps) {
  const { t } = useTranslation("git");
  const { busy, error, run } = useAction();
  const [confirm, setConfirm] = useState<{ path: string | null; untracked?: boolean } | null>(null);
  const scroller = useRef<HTMLDivElement>(null);
  const virtual = useVirtualizer({ count: rows.length, getScrollElement: () => scroller.current, estimateSize: () => ROW, overscan: 12 });

  const anyUnstaged = rows.some((r) => r.unstaged || r.untracked);
  const staged = rows.filter((r) => r.staged);

  return (
    <div className={compact ? "git-changes compact" : "git-changes"}>
      <div className="git-changes-bar" role="toolbar" aria-label={t("changes")}>
        <button type="button" className="small" disabled={!anyUnstaged || busy} onClick={() => run(() => gitChange("stage_git_all", { workspaceId }))}>
          {t("stageAll")}
        </button>
        <button
          type="button"
          className="small"
          disabled={!staged.length || busy}
          onClick={() => run(() => gitChangeEach("unstage_git_file", staged.map((r) => ({ workspaceId, path: r.path }))))}
        >
          {t("unstageAll")}
        </button>
        <button type="button" className="small" disabled={!anyUnstaged || busy} onClick={() => setConfirm({ path: null })}>
          {t("discardAll")}
        </button>
      </div>
      <ErrorText error={error} />
      <div className="git-changes-scroll" ref={scroller}>
        <ul aria-label={t("changes")} className="git-file-list" style={{ height: virtual.getTotalSize() }}>
          {virtual.getVirtualItems().map((item) => {
            const row = rows[item.index]!;
            const name = row.path.split("/").pop() ?? row.path;
            const folder = row.path.slice(0, row.path.length - name.length);
            return (
              <li
                key={row.path}
                aria-label={nameText(row.path)}
                aria-current={selected === row.path ? "true" : undefined}
                className={selected === row.path ? "git-file selected" : "git-file"}
                style={{ transform: `translateY(${item.start}px)`, height: ROW }}
              >
                <button type="button" className="git-file-name" onClick={() => onSelect?.(row.path)} title={nameText(row.path)}>
                  <Letters row={row} />{" "}
                  <span className="git-file-base">
                    <Name text={name} />
                  </span>
                  {folder && (
                    <span className="git-file-dir muted">
                      <Name text={folder} />
                    </span>
                  )}
                </button>
                <span className="git-counts" aria-hidden={row.additions + row.deletions === 0}>
                  {row.additions > 0 && <span className="git-add">+{row.additions}</span>}
                  {row.deletions > 0 && <span className="git-del">−{row.deletions}</span>}
                </span>
                <span className="git-file-actions">
                  {(row.unstaged || row.untracked) && (
                    <button type="button" className="small" disabled={busy} onClick={() => run(() => gitChange("stage_git_file", { workspaceId, path: row.path }))}>
                      {t("stage")}
                    </button>
                  )}
                  {row.staged && (
                    <button type="button" className="small" disabled={busy} onClick={() => run(() => gitChange("unstage_git_file", { workspaceId, path: row.path }))}>
                      {t("unstage")}
                    </button>
                  )}
                  {(row.unstaged || row.untracked) && (
                    <button type="button" className="small icon-button" aria-label={t("discardFile", { name: nameText(row.path) })} title={t("discardFile", { name: titleText(row.path) })} disabled={busy} onClick={() => setConfirm({ path: row.path, untracked: row.untracked })}>
                      ↺
                    </button>
                  )}
                </span>
              </li>
            );
          })}
        </ul>
      </div>
      {confirm && (
        <ConfirmDialog
          title={t("discardTitle")}
          // A file git does not track has no version to go back to: discarding deletes it.
          body={confirm.path ? t(confirm.untracked ? "discardUntrackedBody" : "discardBody", { path: confirm.path }) : t("discardAllBody")}
          confirmLabel={confirm.path && confirm.untracked ? t("discardDelete") : t("discard")}
          danger
          onClose={() => setConfirm(null)}
          onConfirm={async () => {
            if (confirm.path) await gitChange("revert_git_file", { workspaceId, path: confirm.path });
            else await gitChange("revert_git_all", { workspaceId });
          }}
        />
      )}
    </div>
  );
}
