// A commit's files with their counts, and the diff of the one chosen (the
// first at first); a diff cut short can be read whole.
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { Name, nameText } from "../../components/Name";
import { DiffView } from "../../components/diff";
import { errorText } from "../../stores/errors";
import { gitCall } from "../../stores/git/commands";
import { type GitCommitDetails } from "../../stores/git/types";
import { readCommitDiffs } from "../../stores/git/panelReaders";

export function CommitFiles({ workspaceId, sha, details, onError }: { workspaceId: string; sha: string; details: GitCommitDetails; onError: (error: string) => void }) {
  const { t } = useTranslation("history");
  const [file, setFile] = useState<string | null>(details.files[0]?.path ?? null);
  const [whole, setWhole] = useState<Record<string, string>>({});
  const [opening, setOpening] = useState(false);
  const openWhole = async (path: string) => {
    setOpening(true);
    try {
      const [diff] = readCommitDiffs(await gitCall("get_git_commit_diff", { workspaceId, sha, path }));
      setWhole((w) => ({ ...w, [path]: diff?.diff ?? "" }));
    } catch (e) {
      onError(errorText(e));
    } finally {
      setOpening(false);
    }
  };
  const shown = details.files.find((f) => f.path === file) ?? null;
  return (
    <>
      <ul className="history-files" aria-label={t("files")}>
        {details.files.map((f) => (
          <li key={f.path} aria-label={nameText(f.path)} aria-current={file === f.path ? "true" : undefined}>
            <button type="button" className="link-button" onClick={() => setFile(f.path)}>
              <span className={`git-letter git-letter-${f.status}`}>{f.status}</span> {f.oldPath && f.oldPath !== f.path ? <><Name text={f.oldPath} /> → </> : ""}
              <Name text={f.path} />
            </button>
            <span className="muted">
              {" "}
              +{f.additions} −{f.deletions}
            </span>
          </li>
        ))}
      </ul>
      {shown && (
        <div className="history-file-diff">
          {shown.truncated && !(shown.path in whole) && (
            <p className="muted">
              {t("truncatedFile")}{" "}
              <button type="button" className="small" onClick={() => void openWhole(shown.path)} disabled={opening} aria-busy={opening}>
                {t("openWhole")}
              </button>
            </p>
          )}
          <DiffView path={shown.path} text={whole[shown.path] ?? shown.diff} binary={shown.isBinary} maxRows={shown.path in whole ? Number.MAX_SAFE_INTEGER : 3000} />
        </div>
      )}
    </>
  );
}
