// The GitHub side of a workspace through gh: open issues and pull requests,
// a pull request's files and comments, and the pull-request workflow. gh
// missing or not logged in is said as such, never shown as an empty list.
import { useCallback, useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { DiffView } from "../../components/diff";
import { registerStrings } from "../../i18n";
import { errorText } from "../../stores/errors";
import { NativeErrorBody } from "../../components/Dialog";
import { gitCall } from "../../stores/git/commands";
import { type GitHubComment, type GitHubIssue, type GitHubPullRequest, type GitHubPullRequestDiff } from "../../stores/git/types";
import { readComments, readIssues, readPrDiffs, readPullRequests } from "../../stores/git/panelReaders";
import { ghProblem } from "./ghError";
import { strings } from "./strings";
import { WorkflowDialog } from "./Workflow";
import "./github.css";
import { Name, NamesIn, nameSlot, nameText, Title, titleText } from "../../components/Name";
import { BidiText } from "../../components/bidi";

registerStrings("github", strings);

type Section = "pulls" | "issues";

interface Listing<T> {
  total: number;
  items: T[];
}

function GhError({ text }: { text: string }) {
  const { t } = useTranslation("github");
  const kind = ghProblem(text);
  return (
    <div role="alert" className="gh-problem">
      {kind === "missing" ? <p>{t("ghMissing")}</p> : kind === "logged-out" ? <p>{t("ghLoggedOut")}</p> : null}
      {kind !== "other" && <p className="muted">{t("ghDetail")}</p>}
      <p className="error-text">
        <NativeErrorBody error={text} />
      </p>
    </div>
  );
}

function PullRequestView({ workspaceId, pr, onBack }: { workspaceId: string; pr: GitHubPullRequest; onBack: () => void }) {
  const { t } = useTranslation("github");
  const [files, setFiles] = useState<GitHubPullRequestDiff[] | null>(null);
  const [comments, setComments] = useState<GitHubComment[] | null>(null);
  const [file, setFile] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  useEffect(() => {
    let live = true;
    gitCall("get_github_pull_request_diff", { workspaceId, prNumber: pr.number })
      .then((a) => {
        if (!live) return;
        const d = readPrDiffs(a);
        setFiles(d);
        setFile(d[0]?.path ?? null);
      })
      .catch((e) => live && setError(errorText(e)));
    gitCall("get_github_pull_request_comments", { workspaceId, prNumber: pr.number })
      .then((a) => live && setComments(readComments(a)))
      .catch((e) => live && setError(errorText(e)));
    return () => {
      live = false;
    };
  }, [workspaceId, pr.number]);
  const shown = files?.find((f) => f.path === file) ?? null;
  return (
    <section className="gh-pr" aria-label={t("prDetails", { number: pr.number })}>
      <button type="button" className="link-button" onClick={onBack}>
        ← {t("back")}
      </button>
      <h3>
        #{pr.number} <Title text={pr.title} />
      </h3>
      <p className="muted">
        <Name text={pr.headRefName} /> → <Name text={pr.baseRefName} />
        {pr.author && <> · <NamesIn text={t("by", { login: nameSlot(0) })} names={[pr.author.login]} /></>}
        {pr.isDraft && <> · {t("draft")}</>} ·{" "}
        <a href={pr.url} target="_blank" rel="noreferrer">
          {t("openInBrowser")}
        </a>
      </p>
      {pr.body && (
        // Scrolls when long (or squeezed): reachable by keyboard.
        <pre className="gh-body" tabIndex={0}>
          <BidiText text={pr.body} />
        </pre>
      )}
      {error && <GhError text={error} />}
      <h4>{t("files")}</h4>
      {files === null && !error ? (
        <p className="muted" role="status">
          <span className="spinner" /> {t("loading")}
        </p>
      ) : (
        <ul className="gh-files" aria-label={t("files")}>
          {(files ?? []).map((f) => (
            <li key={f.path} aria-label={nameText(f.path)}>
              <button type="button" className="link-button" aria-pressed={file === f.path} onClick={() => setFile(f.path)}>
                <span className={`git-letter git-letter-${f.status}`}>{f.status}</span> <Name text={f.path} />
              </button>
            </li>
          ))}
        </ul>
      )}
      {shown && (
        <div className="gh-diff">
          <DiffView path={shown.path} text={shown.diff} />
        </div>
      )}
      <h4>{t("comments")}</h4>
      {comments && comments.length === 0 && <p className="muted">{t("noComments")}</p>}
      <ul className="gh-comments" aria-label={t("comments")}>
        {(comments ?? []).map((c) => (
          <li key={c.id}>
            <p className="muted">
              {c.author ? <Name text={c.author.login} /> : "?"} · {c.createdAt}
            </p>
            <p className="gh-comment-body">
              <BidiText text={c.body} />
            </p>
          </li>
        ))}
      </ul>
    </section>
  );
}

export default function GitHubPanel({ workspaceId }: { workspaceId: string }) {
  const { t } = useTranslation("github");
  const [section, setSection] = useState<Section>("pulls");
  const [issues, setIssues] = useState<Listing<GitHubIssue> | null>(null);
  const [pulls, setPulls] = useState<Listing<GitHubPullRequest> | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [loading, setLoading] = useState(false);
  const [open, setOpen] = useState<GitHubPullRequest | null>(null);
  const [workflow, setWorkflow] = useState(false);

  const load = useCallback(async () => {
    setLoading(true);
    setError(null);
    try {
      const [i, p] = await Promise.all([gitCall("get_github_issues", { workspaceId }), gitCall("get_github_pull_requests", { workspaceId })]);
      const ri = readIssues(i);
      const rp = readPullRequests(p);
      setIssues({ total: ri.total, items: ri.issues });
      setPulls({ total: rp.total, items: rp.pullRequests });
    } catch (e) {
      setError(errorText(e));
      setIssues(null);
      setPulls(null);
    } finally {
      setLoading(false);
    }
  }, [workspaceId]);
  useEffect(() => {
    void load();
  }, [load]);

  if (open) return <PullRequestView workspaceId={workspaceId} pr={open} onBack={() => setOpen(null)} />;
  const listing = section === "pulls" ? pulls : issues;
  return (
    <div className="gh-panel">
      <div className="gh-bar">
        <div role="group" aria-label={t("sections")} className="diff-layout">
          {(["pulls", "issues"] as const).map((s) => (
            <button key={s} type="button" className="small" aria-pressed={section === s} onClick={() => setSection(s)}>
              {t(s)}
              {(s === "pulls" ? pulls : issues) && <span className="muted"> {(s === "pulls" ? pulls : issues)!.total}</span>}
            </button>
          ))}
        </div>
        <button type="button" className="small primary" onClick={() => setWorkflow(true)}>
          {t("newPr")}
        </button>
        <button type="button" className="small icon-button" aria-label={t("refresh")} title={t("refresh")} onClick={() => void load()} disabled={loading}>
          ⟳
        </button>
      </div>
      {loading && (
        <p className="muted" role="status">
          <span className="spinner" /> {t("loading")}
        </p>
      )}
      {error && <GhError text={error} />}
      {listing && (
        <>
          <p className="muted gh-count">{t("shownOf", { shown: listing.items.length, total: listing.total })}</p>
          {listing.items.length === 0 ? (
            <p className="muted">{section === "pulls" ? t("noPulls") : t("noIssues")}</p>
          ) : section === "pulls" ? (
            <ul className="gh-list" aria-label={t("pulls")}>
              {pulls!.items.map((p) => (
                <li key={p.number} aria-label={`#${p.number} ${titleText(p.title)}`}>
                  <button type="button" className="gh-item" onClick={() => setOpen(p)}>
                    <span className="gh-number">#{p.number}</span> <Title className="gh-title" text={p.title} />
                    {p.isDraft && <span className="git-chip">{t("draft")}</span>}
                    <span className="muted gh-meta">
                      <Name text={p.headRefName} /> → <Name text={p.baseRefName} />
                      {p.author && (
                        <>
                          {" · "}
                          <Name text={p.author.login} />
                        </>
                      )}
                    </span>
                  </button>
                </li>
              ))}
            </ul>
          ) : (
            <ul className="gh-list" aria-label={t("issues")}>
              {issues!.items.map((i) => (
                <li key={i.number} aria-label={`#${i.number} ${titleText(i.title)}`}>
                  <a className="gh-item" href={i.url} target="_blank" rel="noreferrer">
                    <span className="gh-number">#{i.number}</span> <Title className="gh-title" text={i.title} />
                    <span className="muted gh-meta">{i.updatedAt}</span>
                  </a>
                </li>
              ))}
            </ul>
          )}
        </>
      )}
      {workflow && <WorkflowDialog workspaceId={workspaceId} onClose={() => setWorkflow(false)} onCreated={() => void load()} />}
    </div>
  );
}
