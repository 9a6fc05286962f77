import { useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { engineName, nowT } from "../../i18n";
import { Dialog, ErrorText } from "../../components/Dialog";
import { useAction } from "../../components/useAction";
import { chooseFolder, transport } from "../../stores/shell";
import { errorText } from "../../stores/errors";
import { claudeDoctor, claudeDoctorAvailable, isFolder } from "../../stores/workspaces/folders";
import { detectEngines, useAgents } from "../../stores/agents";
import { notify } from "../../stores/notices";
import { updateSettings } from "../../stores/settings";
import { closeDialog, openOverlay, selectWorkspace } from "../../stores/ui";
import { displayName } from "../../stores/workspaces/tree";
import { addWorkspace } from "../../stores/workspaces";
import { nameText } from "../../components/Name";
import { pageErrorText } from "../../i18n/pageError";
import { workspaceRowButton } from "./Sidebar";
import { selectedTabButton } from "./WorkspaceTabs";

// The agents a new workspace can converse with, in the order the program
// chooses among them.
const AGENTS = ["claude", "codex", "gemini", "opencode"] as const;

// "CLI_NOT_FOUND:claude": the program found none of the agents.
export function missingAgent(error: string | null): string | null {
  const match = error ? /^CLI_NOT_FOUND:\s*(\w+)/.exec(error.trim()) : null;
  return match ? match[1]!.toLowerCase() : null;
}

// The folders of the PATH the program searched, as its doctor reports them.
async function searchedFolders(): Promise<string[]> {
  if (!claudeDoctorAvailable()) return [];
  try {
    const report = await claudeDoctor({ claudeBin: null });
    const path = typeof report?.path === "string" ? report.path : typeof report?.pathEnvUsed === "string" ? report.pathEnvUsed : "";
    return [...new Set(path.split(":").filter(Boolean))];
  } catch {
    return [];
  }
}

// What a person without a found agent can do: install one, name the
// program's path, or have the program look again.
// The sentence says all the program's code says: the code is not shown.
function AgentNotFound({ engine, onRetry }: { engine: string; onRetry: () => Promise<void> }) {
  const { t } = useTranslation();
  const [folders, setFolders] = useState<string[] | null>(null);
  const [program, setProgram] = useState("");
  const { busy, error, run } = useAction();
  const detecting = useAgents((s) => s.detecting);
  const settable = engine === "claude" || engine === "codex";
  useEffect(() => {
    void searchedFolders().then(setFolders);
  }, []);
  const again = () =>
    run(async () => {
      await detectEngines();
      await onRetry();
    });
  const usePath = async () => {
    const path = program.trim();
    if (!path) return;
    await run(async () => {
      await updateSettings((s) => ({ ...s, [engine === "codex" ? "codexBin" : "claudeBin"]: path }));
      await detectEngines();
      await onRetry();
    });
  };
  return (
    <section className="agent-not-found" aria-labelledby="agent-not-found-title" role="alert">
      <h3 id="agent-not-found-title">{t("add.noAgentTitle")}</h3>
      <p>
        {t("add.noAgentBody", { agents: AGENTS.map(engineName).join(", ") })}
      </p>
      {folders && folders.length > 0 && (
        <>
          <p className="muted">{t("add.noAgentFolders")}</p>
          <ul className="searched-folders" tabIndex={0} aria-label={t("add.noAgentFolders")}>
            {folders.map((f) => (
              <li key={f}>
                <code>{f}</code>
              </li>
            ))}
          </ul>
        </>
      )}
      <div className="agent-ways">
        <button
          type="button"
          onClick={() => {
            closeDialog();
            openOverlay("settings", "agents");
          }}
        >
          {t("add.openInstaller")}
        </button>
        <button type="button" onClick={() => void again()} disabled={busy || detecting} aria-busy={busy || detecting}>
          {t("add.detectAgain")}
        </button>
      </div>
      {settable && (
        <div className="agent-path">
          <label className="field">
            <span>{t("add.programPath", { agent: engineName(engine) })}</span>
            <input type="text" value={program} onChange={(e) => setProgram(e.target.value)} placeholder={`/usr/local/bin/${engine}`} spellCheck={false} autoCapitalize="off" />
          </label>
          <button type="button" onClick={() => void usePath()} disabled={busy || !program.trim()}>
            {t("add.useProgram")}
          </button>
        </div>
      )}
      <ErrorText error={error} />
    </section>
  );
}

export function AddWorkspaceDialog() {
  const { t } = useTranslation();
  const [path, setPath] = useState("");
  const { busy, error, run, setError } = useAction();
  const canChoose = transport() === "desktop";
  const missing = missingAgent(error);
  // The workspace added: the focus goes into it, to its selected tab (Home),
  // where a person goes next: New conversation is the next stop for Tab, the
  // other tabs are an arrow key away. Not back to where the dialog was opened
  // from (a menu's key leaves it nowhere), nor to its row in the sidebar,
  // from where the rest of the sidebar stands between it and its Home.
  const added = useRef<string | null>(null);

  const choose = async () => {
    try {
      const picked = await chooseFolder(t("add.title"));
      const first = Array.isArray(picked) ? picked[0] : picked;
      if (first) setPath(first);
    } catch (e) {
      setError(errorText(e));
    }
  };

  const submit = async (event?: React.FormEvent) => {
    event?.preventDefault();
    const trimmed = path.trim();
    if (!trimmed) {
      setError(pageErrorText(() => nowT(t)("add.emptyPath")));
      return;
    }
    // On success the dialog closes as the workspace is selected.
    await run(async () => {
      // "~/x" names no folder to the native side, which takes whole paths only.
      if (!trimmed.startsWith("/")) throw new Error(t("add.notAbsolute", { path: trimmed }));
      if (!(await isFolder(trimmed))) throw new Error(t("add.notAFolder", { path: trimmed }));
      const info = await addWorkspace(trimmed);
      added.current = info.id;
      selectWorkspace(info.id);
      notify("success", () => nowT(t)("add.added", { name: nameText(displayName(info)) }));
    }, closeDialog);
  };

  return (
    <Dialog title={t("add.title")} onClose={closeDialog} focusOnClose={() => (added.current ? (selectedTabButton(added.current) ?? workspaceRowButton(added.current)) : null)}>
      <form onSubmit={submit} className="form">
        <label className="field">
          <span>{t("add.folderPath")}</span>
          <input
            type="text"
            value={path}
            onChange={(e) => setPath(e.target.value)}
            placeholder="/home/me/project"
            autoFocus
            spellCheck={false}
            autoCapitalize="off"
            aria-invalid={!!error}
            aria-describedby={error ? "add-ws-error" : undefined}
          />
        </label>
        {canChoose && (
          <button type="button" onClick={choose} disabled={busy}>
            {t("add.choose")}
          </button>
        )}
        {canChoose && <p className="muted">{t("add.dropHint")}</p>}
        {missing ? <AgentNotFound engine={missing} onRetry={() => submit()} /> : <ErrorText error={error} id="add-ws-error" />}
        <div className="dialog-footer">
          <button type="button" onClick={closeDialog} disabled={busy}>
            {t("app.cancel")}
          </button>
          <button type="submit" className="primary" disabled={busy} aria-busy={busy}>
            {busy ? t("add.adding") : t("app.add")}
          </button>
        </div>
      </form>
    </Dialog>
  );
}
