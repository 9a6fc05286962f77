// A workspace's own settings: its agent, scripts, Codex program, arguments
// and home, the repository its git views read (one of those found below its
// folder), its named launch scripts, and how the sidebar shows it.
import { useEffect, useId, useState } from "react";
import { nowT } from "../../i18n";
import { useTranslation } from "react-i18next";
import { ActionButtons, Dialog, ErrorText } from "../../components/Dialog";
import { EngineSelect } from "../../components/EngineSelect";
import { useAction } from "../../components/useAction";
import { listGitRoots, listGitRootsAvailable } from "../../stores/workspaces/folders";
import type { WorkspaceSettings } from "../../native/records";

type LaunchScriptEntry = NonNullable<WorkspaceSettings["launchScripts"]>[number];
import { notify } from "../../stores/notices";
import { closeDialog } from "../../stores/ui";
import { setWorkspaceCodexBin, updateWorkspaceSettings, useWorkspaces } from "../../stores/workspaces";
import { displayName } from "../../stores/workspaces/tree";
import { DEFAULT_VISIBLE_THREADS } from "./WorkspaceThreads";

function newScriptId(): string {
  return globalThis.crypto?.randomUUID?.() ?? `launch-${Date.now().toString(36)}-${Math.random().toString(36).slice(2)}`;
}

// The repositories below the workspace folder, for the git root's choice.
function useGitRoots(workspaceId: string): string[] | null {
  const [roots, setRoots] = useState<string[] | null>(null);
  useEffect(() => {
    if (!listGitRootsAvailable()) return setRoots([]);
    let live = true;
    listGitRoots({ workspaceId, depth: null })
      .then((found) => live && setRoots(found))
      .catch(() => live && setRoots([]));
    return () => {
      live = false;
    };
  }, [workspaceId]);
  return roots;
}

// The count as typed: empty is none; anything else a whole number 1..200.
export function readThreadCount(text: string): number | null | "invalid" {
  const trimmed = text.trim();
  if (!trimmed) return null;
  if (!/^\d+$/.test(trimmed)) return "invalid";
  const n = Number(trimmed);
  return n >= 1 && n <= 200 ? n : "invalid";
}

export function WorkspaceSettingsDialog({ workspaceId }: { workspaceId: string }) {
  const { t } = useTranslation();
  const ids = useId();
  const ws = useWorkspaces((s) => s.workspaces.find((w) => w.id === workspaceId));
  const s = ws?.settings;
  const text = (v: unknown) => (typeof v === "string" ? v : "");
  const [engine, setEngine] = useState(text(s?.engineType));
  const [setup, setSetup] = useState(text(s?.worktreeSetupScript));
  const [launch, setLaunch] = useState(text(s?.launchScript));
  const [codexArgs, setCodexArgs] = useState(text(s?.codexArgs));
  const [codexHome, setCodexHome] = useState(text(s?.codexHome));
  const [codexBin, setCodexBin] = useState(text(ws?.codex_bin));
  const [gitRoot, setGitRoot] = useState(text(s?.gitRoot));
  const [scripts, setScripts] = useState<LaunchScriptEntry[]>(s?.launchScripts ?? []);
  const [threads, setThreads] = useState(s?.visibleThreadRootCount != null ? String(s.visibleThreadRootCount) : "");
  const [collapsed, setCollapsed] = useState(s?.sidebarCollapsed === true);
  const roots = useGitRoots(workspaceId);
  const orNull = (v: string) => (v.trim() ? v : null);
  const { busy, error, run } = useAction();
  const submit = (event: React.FormEvent) => {
    event.preventDefault();
    void run(async () => {
      const count = readThreadCount(threads);
      if (count === "invalid") throw new Error(t("wsSettings.threadCountHint", { n: DEFAULT_VISIBLE_THREADS }));
      if (scripts.some((e) => !e.script.trim())) throw new Error(t("wsSettings.launchEmpty"));
      await updateWorkspaceSettings(workspaceId, {
        engineType: orNull(engine),
        worktreeSetupScript: orNull(setup),
        launchScript: orNull(launch),
        codexArgs: orNull(codexArgs),
        codexHome: orNull(codexHome),
        gitRoot: orNull(gitRoot),
        // Kept a list once the workspace had one, even an empty one.
        launchScripts: scripts.length || s?.launchScripts ? scripts.map((e) => ({ ...e, label: e.label?.trim() ? e.label.trim() : null })) : null,
        visibleThreadRootCount: count,
        sidebarCollapsed: collapsed,
      });
      if ((codexBin.trim() || null) !== (ws?.codex_bin ?? null)) await setWorkspaceCodexBin(workspaceId, codexBin.trim() || null);
      notify("success", () => nowT(t)("wsSettings.saved"));
    }, closeDialog);
  };
  if (!ws) return null;
  const rootChoices = roots ? [...new Set([...(gitRoot.trim() ? [gitRoot] : []), ...roots.filter((r) => r !== ".")])] : [];
  const changeScript = (at: number, change: Partial<LaunchScriptEntry>) => setScripts((list) => list.map((e, i) => (i === at ? { ...e, ...change } : e)));
  return (
    <Dialog title={`${t("wsSettings.title")}: ${displayName(ws)}`} onClose={closeDialog} wide>
      <form className="form" onSubmit={submit}>
        <label className="field">
          <span>{t("wsSettings.engine")}</span>
          <EngineSelect label={t("wsSettings.engine")} value={engine} onChange={setEngine} emptyChoice={t("wsSettings.engineDefault")} />
        </label>
        <label className="field">
          <span>{t("wsSettings.gitRoot")}</span>
          <select value={gitRoot} onChange={(e) => setGitRoot(e.target.value)} aria-busy={roots === null}>
            <option value="">{t("wsSettings.gitRootWorkspace")}</option>
            {rootChoices.map((r) => (
              <option key={r} value={r}>
                {r}
              </option>
            ))}
          </select>
          {roots === null && <small className="muted">{t("wsSettings.gitRootFinding")}</small>}
        </label>
        <label className="field">
          <span>{t("wsSettings.setupScript")}</span>
          <textarea value={setup} onChange={(e) => setSetup(e.target.value)} rows={4} spellCheck={false} />
        </label>
        <label className="field">
          <span>{t("wsSettings.launchScript")}</span>
          <textarea value={launch} onChange={(e) => setLaunch(e.target.value)} rows={3} spellCheck={false} />
        </label>
        <fieldset className="ws-launch-scripts">
          <legend>{t("wsSettings.launchScripts")}</legend>
          {scripts.map((entry, at) => {
            const name = entry.label?.trim() || t("wsSettings.launchUnnamed", { n: at + 1 });
            return (
              <div key={entry.id} className="ws-launch-row" role="group" aria-label={name}>
                <label className="field">
                  <span>{t("wsSettings.launchLabel")}</span>
                  <input type="text" value={entry.label ?? ""} onChange={(e) => changeScript(at, { label: e.target.value })} />
                </label>
                <label className="field ws-launch-icon">
                  <span>{t("wsSettings.launchIcon")}</span>
                  <input type="text" value={entry.icon} onChange={(e) => changeScript(at, { icon: e.target.value })} />
                </label>
                <label className="field ws-launch-script">
                  <span>{t("wsSettings.launchScriptText")}</span>
                  <textarea rows={2} spellCheck={false} value={entry.script} onChange={(e) => changeScript(at, { script: e.target.value })} />
                </label>
                <button type="button" className="small" onClick={() => setScripts((list) => list.filter((_, i) => i !== at))}>
                  {t("wsSettings.removeLaunch", { name })}
                </button>
              </div>
            );
          })}
          <button type="button" className="small" onClick={() => setScripts((list) => [...list, { id: newScriptId(), script: "", icon: "▶", label: "" }])}>
            {t("wsSettings.addLaunch")}
          </button>
        </fieldset>
        <div className="field">
          <label htmlFor={`${ids}-bin-input`}>{t("wsSettings.codexBin")}</label>
          <input id={`${ids}-bin-input`} type="text" value={codexBin} onChange={(e) => setCodexBin(e.target.value)} spellCheck={false} aria-describedby={`${ids}-bin`} />
          <small id={`${ids}-bin`} className="muted">
            {t("wsSettings.codexBinHint")}
          </small>
        </div>
        <label className="field">
          <span>{t("wsSettings.codexArgs")}</span>
          <input type="text" value={codexArgs} onChange={(e) => setCodexArgs(e.target.value)} spellCheck={false} />
        </label>
        <label className="field">
          <span>{t("wsSettings.codexHome")}</span>
          <input type="text" value={codexHome} onChange={(e) => setCodexHome(e.target.value)} spellCheck={false} />
        </label>
        <div className="field">
          <label htmlFor={`${ids}-threads-input`}>{t("wsSettings.threadCount")}</label>
          <input id={`${ids}-threads-input`} type="number" min={1} max={200} step={1} value={threads} onChange={(e) => setThreads(e.target.value)} aria-describedby={`${ids}-threads`} />
          <small id={`${ids}-threads`} className="muted">
            {t("wsSettings.threadCountHint", { n: DEFAULT_VISIBLE_THREADS })}
          </small>
        </div>
        <label className="check">
          <input type="checkbox" checked={collapsed} onChange={(e) => setCollapsed(e.target.checked)} />
          <span>{t("wsSettings.collapsed")}</span>
        </label>
        <ErrorText error={error} />
        <div className="dialog-footer">
          <ActionButtons label={t("app.save")} busy={busy} onCancel={closeDialog} />
        </div>
      </form>
    </Dialog>
  );
}
