// What a person does to the workspace itself from its front page: run a
// program in its folder (or its spec folder) and read what it printed; for a
// worktree, rename its branch (on the remote too) and carry its uncommitted
// work over to the parent.
import { NotServedButton } from "../../components/NotServed";
import { nowT } from "../../i18n";
import { useEffect, useId, useState } from "react";
import { useTranslation } from "react-i18next";
import { ConfirmDialog } from "../../components/ConfirmDialog";
import { ErrorText } from "../../components/Dialog";
import { useAction } from "../../components/useAction";
import type { Answer } from "../../native";
import {
  applyWorktreeChangesAvailable,
  renameWorktreeAvailable,
  renameWorktreeUpstreamAvailable,
  runSpecCommandAvailable,
  runWorkspaceCommandAvailable,
} from "../../stores/workspaces/home";
import type { WorkspaceInfo } from "../../native/records";
import { notify } from "../../stores/notices";
import { applyWorktreeChanges, renameWorktreeBranch, runWorkspaceCommand, workspaceById, type CommandPlace } from "../../stores/workspaces";
import { splitCommandLine } from "../../stores/workspaces/commandLine";
import { displayName } from "../../stores/workspaces/tree";
import { nameText } from "../../components/Name";
import { pageErrorText } from "../../i18n/pageError";

type CommandResult = Answer<"run_workspace_command">;

function RunCommand({ workspaceId }: { workspaceId: string }) {
  const { t } = useTranslation("home");
  const inputId = useId();
  const [line, setLine] = useState("");
  const [place, setPlace] = useState<CommandPlace>("workspace");
  const [result, setResult] = useState<CommandResult | null>(null);
  const { busy, error, run: start, setError } = useAction();
  const specAvailable = runSpecCommandAvailable();
  const run = () => {
    setResult(null);
    const words = splitCommandLine(line);
    if (!words) return setError(pageErrorText(() => nowT(t)("tools.unclosedQuote")));
    if (words.length === 0) return setError(pageErrorText(() => nowT(t)("tools.noCommand")));
    void start(async () => setResult(await runWorkspaceCommand(workspaceId, words, place)));
  };
  return (
    <form
      className="form home-run"
      aria-label={t("tools.run")}
      onSubmit={(e) => {
        e.preventDefault();
        run();
      }}
    >
      <label htmlFor={inputId}>{t("tools.command")}</label>
      <div className="home-run-line">
        <input id={inputId} type="text" value={line} spellCheck={false} placeholder="npm test" onChange={(e) => setLine(e.target.value)} />
        {specAvailable && (
          <select aria-label={t("tools.where")} value={place} onChange={(e) => setPlace(e.target.value as CommandPlace)}>
            <option value="workspace">{t("tools.inWorkspace")}</option>
            <option value="spec">{t("tools.inSpec")}</option>
          </select>
        )}
        <button type="submit" disabled={busy} aria-busy={busy || undefined}>
          {busy ? t("tools.running") : t("tools.runButton")}
        </button>
      </div>
      <ErrorText error={error} />
      {result && (
        <div className="home-run-result" role="region" aria-label={t("tools.output")}>
          <p role="status" className={result.success ? "" : "warn"}>
            {result.success ? t("tools.succeeded") : t("tools.failed", { code: result.exitCode })}
          </p>
          {result.stdout && <pre tabIndex={0} aria-label={t("tools.stdout")}>{result.stdout}</pre>}
          {result.stderr && <pre tabIndex={0} aria-label={t("tools.stderr")}>{result.stderr}</pre>}
          {!result.stdout && !result.stderr && <p className="muted">{t("tools.noOutput")}</p>}
        </div>
      )}
    </form>
  );
}

function WorktreeTools({ ws }: { ws: WorkspaceInfo }) {
  const { t } = useTranslation("home");
  const branchId = useId();
  // The field holds the name as the rule shows it: a direction control in
  // an input would reorder the text around it, and no mark can go there.
  const branch = nameText(ws.worktree?.branch ?? "");
  const [name, setName] = useState(branch);
  const [onRemote, setOnRemote] = useState(false);
  const { busy, error, run } = useAction();
  const [applying, setApplying] = useState(false);
  useEffect(() => setName(branch), [branch]);
  const parent = ws.parentId ? workspaceById(ws.parentId) : undefined;
  const rename = () =>
    run(async () => {
      const info = await renameWorktreeBranch(ws.id, name.trim(), onRemote);
      notify("success", () => nowT(t)("tools.renamed", { branch: nameText(info.worktree?.branch ?? name.trim()) }));
    });
  return (
    <>
      {renameWorktreeAvailable() && (
        <form
          className="form"
          aria-label={t("tools.renameBranch")}
          onSubmit={(e) => {
            e.preventDefault();
            void rename();
          }}
        >
          <label htmlFor={branchId}>{t("tools.branchName")}</label>
          <div className="home-run-line">
            <input id={branchId} type="text" value={name} spellCheck={false} onChange={(e) => setName(e.target.value)} />
            <button type="submit" disabled={busy || !name.trim() || name.trim() === branch}>
              {t("tools.renameBranch")}
            </button>
          </div>
          {renameWorktreeUpstreamAvailable() && (
            <label className="check">
              <input type="checkbox" checked={onRemote} onChange={(e) => setOnRemote(e.target.checked)} />
              {t("tools.onRemote")}
            </label>
          )}
          <ErrorText error={error} />
        </form>
      )}
      {parent && (
        <div className="settings-actions">
          {applyWorktreeChangesAvailable() ? (
            <button type="button" onClick={() => setApplying(true)}>
              {t("tools.applyToParent", { name: nameText(displayName(parent)) })}
            </button>
          ) : (
            <NotServedButton>{t("tools.applyToParent", { name: nameText(displayName(parent)) })}</NotServedButton>
          )}
        </div>
      )}
      {applying && parent && (
        <ConfirmDialog
          title={t("tools.applyTitle")}
          body={t("tools.applyBody", { name: nameText(displayName(parent)) })}
          confirmLabel={t("tools.applyConfirm")}
          onConfirm={async () => {
            await applyWorktreeChanges(ws.id);
            notify("success", () => nowT(t)("tools.applied", { name: nameText(displayName(parent)) }));
          }}
          onClose={() => setApplying(false)}
        />
      )}
    </>
  );
}

export function WorkspaceTools({ ws }: { ws: WorkspaceInfo }) {
  const { t } = useTranslation("home");
  const canRun = runWorkspaceCommandAvailable();
  return (
    <section className="home-card" aria-labelledby="home-tools">
      <h3 id="home-tools">{t("tools.title")}</h3>
      {canRun ? <RunCommand workspaceId={ws.id} /> : <NotServedButton>{t("tools.run")}</NotServedButton>}
      {ws.kind === "worktree" && <WorktreeTools ws={ws} />}
    </section>
  );
}
