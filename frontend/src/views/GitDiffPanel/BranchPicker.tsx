// The branch picker: local and remote branches, current first, searched by
// name; create (from the current branch, a branch or a commit), check out
// (git's refusal shown in its words), rename, delete (asks first), merge,
// rebase, update from upstream, and compare.
import { useMemo, useState } from "react";
import { nowT } from "../../i18n";
import { useTranslation } from "react-i18next";
import { Dialog, ErrorText } from "../../components/Dialog";
import { MenuButton } from "../../components/Menu";
import { useAction } from "../../components/useAction";
import { gitChange, useWorkspaceGit } from "../../stores/git";
import { type GitBranchItem } from "../../stores/git/types";
import { readUpdateResult } from "../../stores/git/panelReaders";
import { notify } from "../../stores/notices";
import { CompareDialog } from "./CompareDialog";
import { failureText } from "./failure";
import { Name, nameText } from "../../components/Name";
import { shownBranch } from "../../stores/git/shownBranch";

// Current first, then newest tip first, then by name; a search keeps names
// that hold every word of it.
export function orderBranches(list: GitBranchItem[], query: string): GitBranchItem[] {
  const words = query.toLowerCase().split(/\s+/).filter(Boolean);
  return list
    .filter((b) => words.every((w) => b.name.toLowerCase().includes(w)))
    .sort((a, b) => Number(b.isCurrent) - Number(a.isCurrent) || b.lastCommit - a.lastCommit || a.name.localeCompare(b.name));
}

type Ask = { kind: "rename" | "delete"; name: string } | { kind: "compare"; name: string } | null;

function CreateForm({ workspaceId, onDone }: { workspaceId: string; onDone: () => void }) {
  const { t } = useTranslation("git");
  const [name, setName] = useState("");
  const [from, setFrom] = useState<"current" | "branch" | "commit">("current");
  const [source, setSource] = useState("");
  const { busy, error, run } = useAction();
  const create = () =>
    run(
      () => {
        const n = name.trim();
        if (from === "branch") return gitChange("create_git_branch_from_branch", { workspaceId, name: n, sourceBranch: source.trim() }, "branch");
        if (from === "commit") return gitChange("create_git_branch_from_commit", { workspaceId, name: n, commitHash: source.trim() }, "branch");
        return gitChange("create_git_branch", { workspaceId, name: n }, "branch");
      },
      () => {
        setName("");
        setSource("");
        onDone();
      },
    );
  return (
    <form
      className="git-create"
      aria-label={t("newBranch")}
      onSubmit={(e) => {
        e.preventDefault();
        void create();
      }}
    >
      <div className="git-row">
        <label className="field">
          <span>{t("branchName")}</span>
          <input value={name} onChange={(e) => setName(e.target.value)} />
        </label>
        <label className="field">
          <span>{t("fromWhat")}</span>
          <select value={from} onChange={(e) => setFrom(e.target.value as typeof from)}>
            <option value="current">{t("fromCurrent")}</option>
            <option value="branch">{t("fromBranch")}</option>
            <option value="commit">{t("fromCommit")}</option>
          </select>
        </label>
        {from !== "current" && (
          <label className="field">
            <span>{from === "branch" ? t("sourceBranch") : t("commitHash")}</span>
            <input value={source} onChange={(e) => setSource(e.target.value)} />
          </label>
        )}
      </div>
      <ErrorText error={error} />
      <button type="submit" className="primary small" disabled={busy || !name.trim()} aria-busy={busy}>
        {t("create")}
      </button>
    </form>
  );
}

function RenameDialog({ workspaceId, name, onClose }: { workspaceId: string; name: string; onClose: () => void }) {
  const { t } = useTranslation("git");
  const [value, setValue] = useState(name);
  const { busy, error, run } = useAction();
  const save = () => run(() => gitChange("rename_git_branch", { workspaceId, oldName: name, newName: value.trim() }, "branch"), onClose);
  return (
    <Dialog
      title={t("renameTitle", { name })}
      onClose={onClose}
      footer={
        <>
          <button type="button" onClick={onClose}>
            {t("cancel")}
          </button>
          <button type="button" className="primary" disabled={busy || !value.trim()} onClick={save}>
            {t("rename")}
          </button>
        </>
      }
    >
      <label className="field">
        <span>{t("newName")}</span>
        <input autoFocus value={value} onChange={(e) => setValue(e.target.value)} onKeyDown={(e) => e.key === "Enter" && void save()} />
      </label>
      <ErrorText error={error} />
    </Dialog>
  );
}

function DeleteDialog({ workspaceId, name, onClose }: { workspaceId: string; name: string; onClose: () => void }) {
  const { t } = useTranslation("git");
  const [force, setForce] = useState(false);
  const { busy, error, run } = useAction();
  const remove = () => run(() => gitChange("delete_git_branch", { workspaceId, name, force: force || null }, "branch"), onClose);
  return (
    <Dialog
      title={t("deleteTitle")}
      onClose={onClose}
      footer={
        <>
          <button type="button" onClick={onClose} disabled={busy}>
            {t("cancel")}
          </button>
          <button type="button" className="danger" onClick={remove} disabled={busy} aria-busy={busy}>
            {t("delete")}
          </button>
        </>
      }
    >
      <p>{t("deleteBody", { name })}</p>
      <label className="check">
        <input type="checkbox" checked={force} onChange={(e) => setForce(e.target.checked)} /> {t("forceDelete")}
      </label>
      <ErrorText error={error} />
    </Dialog>
  );
}

function BranchList({
  title,
  branches,
  workspaceId,
  current,
  onAsk,
  onError,
}: {
  title: string;
  branches: GitBranchItem[];
  workspaceId: string;
  current: string;
  onAsk: (ask: Ask) => void;
  onError: (error: string | null) => void;
}) {
  const { t } = useTranslation("git");
  const act = async (work: () => Promise<unknown>) => {
    onError(null);
    try {
      await work();
    } catch (e) {
      onError(failureText(workspaceId, e, t));
    }
  };
  if (!branches.length) return null;
  return (
    <section aria-label={title}>
      <h3 className="git-subtitle">{title}</h3>
      <ul className="git-branch-list" aria-label={title}>
        {branches.map((b) => (
          <li key={b.name} aria-label={nameText(b.name)} className={b.isCurrent ? "current" : undefined}>
            <span className="git-branch-name">
              <Name text={b.name} />
              {b.isCurrent && <span className="git-chip">{t("current")}</span>}
              {!b.isRemote && b.upstream && (b.ahead > 0 || b.behind > 0) && (
                <span className="muted">
                  {" "}
                  ↑{b.ahead} ↓{b.behind}
                </span>
              )}
            </span>
            <span className="git-branch-actions">
              {!b.isCurrent && (
                <button type="button" className="small" onClick={() => act(() => gitChange("checkout_git_branch", { workspaceId, name: b.name }, "branch"))}>
                  {t("checkout")}
                </button>
              )}
              <MenuButton
                label={t("actionsFor", { name: nameText(b.name) })}
                className="small icon-button"
                items={[
                  ...(!b.isRemote
                    ? [
                        { label: t("rename"), onSelect: () => onAsk({ kind: "rename", name: b.name }) },
                        {
                          label: t("update"),
                          disabled: !b.upstream,
                          onSelect: () =>
                            void act(async () => {
                              const result = readUpdateResult(await gitChange("update_git_branch", { workspaceId, branchName: b.name }, "branch"));
                              notify(result.status === "success" || result.status === "ok" ? "success" : "info", () => nowT(t)("updateOutcome", { branch: nameText(result.branch || b.name), message: result.message || result.status }));
                            }),
                        },
                      ]
                    : []),
                  ...(!b.isCurrent
                    ? [
                        { label: t("merge"), onSelect: () => void act(() => gitChange("merge_git_branch", { workspaceId, name: b.name }, "branch")) },
                        { label: t("rebase"), onSelect: () => void act(() => gitChange("rebase_git_branch", { workspaceId, ontoBranch: b.name }, "branch")) },
                        { label: t("compare"), onSelect: () => onAsk({ kind: "compare", name: b.name }) },
                      ]
                    : []),
                  ...(!b.isRemote && !b.isCurrent ? ["separator" as const, { label: t("delete"), danger: true, onSelect: () => onAsk({ kind: "delete", name: b.name }) }] : []),
                ]}
              >
                ⋯
              </MenuButton>
            </span>
          </li>
        ))}
      </ul>
    </section>
  );
}

export function BranchPicker({ workspaceId }: { workspaceId: string }) {
  const { t } = useTranslation("git");
  const git = useWorkspaceGit(workspaceId);
  const [open, setOpen] = useState(false);
  const [query, setQuery] = useState("");
  const [ask, setAsk] = useState<Ask>(null);
  const [error, setError] = useState<string | null>(null);
  // What the branch actions compare with and mark: the current branch, or
  // HEAD where it is detached.
  const current = git.branches?.currentBranch ?? git.status?.branchName ?? "";
  const shown = shownBranch(git.branches, git.status);
  const named = shown.kind === "branch" ? shown.name : "";
  // Nothing said while no read has told: no "detached HEAD" for a
  // repository whose status is still on its way or was refused.
  const said = shown.kind === "detached" ? t("detached") : "";
  const locals = useMemo(() => orderBranches(git.branches?.localBranches ?? [], query), [git.branches, query]);
  const remotes = useMemo(() => orderBranches(git.branches?.remoteBranches ?? [], query), [git.branches, query]);
  return (
    <>
      {/* Its name is what it shows after a word for screen readers: "Branch: main",
          given whole so a marked name reads without the gaps its marks' boxes leave. */}
      <button
        type="button"
        className="small git-branch-button"
        title={nameText(named || said)}
        aria-label={named || said ? `${t("branch")}: ${named ? nameText(named) : said}` : t("branch")}
        aria-haspopup="dialog"
        onClick={() => setOpen(true)}
      >
        <span aria-hidden="true">⎇ </span>
        {(named || said) && <span className="sr-only">{t("branch")}: </span>}
        {named ? <Name text={named} /> : said}
      </button>
      {open && (
        <Dialog
          title={t("branchTitle")}
          onClose={() => setOpen(false)}
          wide
          footer={
            <button type="button" onClick={() => setOpen(false)}>
              {t("close")}
            </button>
          }
        >
          <div className="form">
            <input type="search" aria-label={t("searchBranches")} placeholder={t("searchBranches")} value={query} onChange={(e) => setQuery(e.target.value)} autoFocus />
            <ErrorText error={error} />
            {git.running === "branch" && (
              <p role="status" className="muted">
                <span className="spinner" /> {t("running_branch")}
              </p>
            )}
            <div className="git-branch-lists">
              <BranchList title={t("localBranches")} branches={locals} workspaceId={workspaceId} current={current} onAsk={setAsk} onError={setError} />
              <BranchList title={t("remoteBranches")} branches={remotes} workspaceId={workspaceId} current={current} onAsk={setAsk} onError={setError} />
              {!locals.length && !remotes.length && <p className="muted">{t("noBranches")}</p>}
            </div>
            <h3 className="git-subtitle">{t("newBranch")}</h3>
            <CreateForm workspaceId={workspaceId} onDone={() => setQuery("")} />
          </div>
          {ask?.kind === "rename" && <RenameDialog workspaceId={workspaceId} name={ask.name} onClose={() => setAsk(null)} />}
          {ask?.kind === "delete" && <DeleteDialog workspaceId={workspaceId} name={ask.name} onClose={() => setAsk(null)} />}
          {ask?.kind === "compare" && <CompareDialog workspaceId={workspaceId} target={ask.name} current={current} onClose={() => setAsk(null)} />}
        </Dialog>
      )}
    </>
  );
}

