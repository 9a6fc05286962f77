// The changes view: the file list and commit box beside the selected file's
// diff; a cut diff opens whole on request.
import { useEffect, useMemo, useState } from "react";
import { useTranslation } from "react-i18next";
import { Name, nameText } from "../../components/Name";
import { ErrorText } from "../../components/Dialog";
import { DiffView, type DiffLayout } from "../../components/diff";
import { Splitter } from "../../components/Splitter";
import { useAction } from "../../components/useAction";
import { errorText } from "../../stores/errors";
import { changeRows, useWorkspaceGit } from "../../stores/git";
import { gitCall } from "../../stores/git/commands";
import { useSettings } from "../../stores/settings";
import { ChangesList } from "./ChangesList";
import { CommitBox } from "./CommitBox";

export function ChangesPane({ workspaceId, compact }: { workspaceId: string; compact?: boolean }) {
  const { t } = useTranslation("git");
  const git = useWorkspaceGit(workspaceId);
  const rows = useMemo(() => (git.status ? changeRows(git.status, git.diffs) : []), [git.status, git.diffs]);
  const [selected, setSelected] = useState<string | null>(null);
  const [layout, setLayout] = useState<DiffLayout>("inline");
  const [whole, setWhole] = useState<{ path: string; text: string } | null>(null);
  const { busy: opening, error: wholeError, run, setError: setWholeError } = useAction();
  const [listWidth, setListWidth] = useState(360);

  useEffect(() => {
    if (selected && !rows.some((r) => r.path === selected)) setSelected(null);
    if (!selected && rows.length && !compact) setSelected(rows[0]!.path);
  }, [rows, selected, compact]);
  // Diffs not read with the status (preloading off) are read when a file is opened.
  const preload = useSettings((s) => s.settings?.preloadGitDiffs !== false);
  useEffect(() => {
    setWhole(null);
    setWholeError(null);
    if (!selected || preload) return;
    let live = true;
    gitCall("get_git_file_full_diff", { workspaceId, path: selected }).then(
      (text) => live && setWhole({ path: selected, text: typeof text === "string" ? text : "" }),
      (e) => live && setWholeError(errorText(e)),
    );
    return () => {
      live = false;
    };
  }, [selected, preload, workspaceId]);

  if (git.status && !git.status.isGitRepository) return <p className="muted git-empty">{t("noRepo")}</p>;
  if (!git.status) return git.error ? <ErrorText error={git.error} /> : <p className="muted git-empty" role="status">{t("loading")}</p>;

  const stagedCount = git.status.stagedFiles.length;
  // Ignore or attribute files that are links, whose rules git itself skips.
  const linked = git.status.linkedRuleFiles ?? [];
  const diff = selected ? git.diffs[selected] : undefined;
  const openWhole = async () => {
    if (!selected) return;
    await run(async () => {
      const text = await gitCall("get_git_file_full_diff", { workspaceId, path: selected });
      setWhole({ path: selected, text: typeof text === "string" ? text : "" });
    });
  };

  const list = (
    <div className="git-list-side" style={compact ? undefined : { width: listWidth }}>
      {linked.length > 0 && (
        <p className="git-note" role="note">
          {t("linkedRuleFiles", { paths: linked.map((p) => nameText(p)).join(", ") })}
        </p>
      )}
      <p className="muted git-summary">
        {t("fileSummary", { count: git.status.files.length, add: git.status.totalAdditions, del: git.status.totalDeletions })}
      </p>
      <ErrorText error={git.error} />
      {rows.length === 0 ? <p className="muted git-empty">{t("clean")}</p> : <ChangesList workspaceId={workspaceId} rows={rows} selected={selected} onSelect={(p) => setSelected(p === selected && compact ? null : p)} compact={compact} />}
      <CommitBox workspaceId={workspaceId} stagedCount={stagedCount} />
    </div>
  );
  const diffPane = selected ? (
    <div className="git-diff-side">
      <h2 className="git-diff-title" title={nameText(selected)}>
        <Name text={selected} />
      </h2>
      <ErrorText error={wholeError} />
      {whole && whole.path === selected ? (
        <DiffView path={selected} text={whole.text} layout={layout} onLayout={setLayout} maxRows={Number.MAX_SAFE_INTEGER} />
      ) : diff ? (
        <DiffView
          path={selected}
          text={diff.diff}
          binary={diff.isBinary}
          image={diff.isImage ? { oldData: diff.oldImageData, newData: diff.newImageData, oldMime: diff.oldImageMime, newMime: diff.newImageMime, omitted: diff.imageDataOmitted } : null}
          layout={compact ? "inline" : layout}
          onLayout={setLayout}
          onOpenWhole={openWhole}
          openingWhole={opening}
        />
      ) : (
        <p className="muted">
          {t("diffGone")}{" "}
          <button type="button" className="small" onClick={openWhole} disabled={opening}>
            {t("openWhole", { ns: "diff" })}
          </button>
        </p>
      )}
    </div>
  ) : (
    !compact && <p className="muted git-diff-side git-empty">{t("selectFile")}</p>
  );
  if (compact)
    return (
      <div className="git-changes-pane compact">
        {list}
        {diffPane}
      </div>
    );
  return (
    <div className="git-changes-pane">
      {list}
      <Splitter label={t("resizeList")} orientation="vertical" value={listWidth} min={240} max={800} direction={1} onChange={setListWidth} />
      {diffPane}
    </div>
  );
}
