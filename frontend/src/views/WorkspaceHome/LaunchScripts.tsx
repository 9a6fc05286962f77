// The workspace's named launch scripts (set in its settings), each one a
// button on its front page that runs the script in the workspace folder and
// shows what it printed.
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { ErrorText } from "../../components/Dialog";
import { useAction } from "../../components/useAction";
import type { Answer } from "../../native";
import { runWorkspaceCommandAvailable } from "../../stores/workspaces/home";
import type { WorkspaceInfo } from "../../native/records";
import { useSettings } from "../../stores/settings";
import { runWorkspaceCommand } from "../../stores/workspaces";
import { nameText } from "../../components/Name";
import { UnavailableButton } from "../../components/NotServed";

type Result = Answer<"run_workspace_command"> & { name: string };

export function LaunchScripts({ ws }: { ws: WorkspaceInfo }) {
  const { t } = useTranslation();
  const scripts = (ws.settings?.launchScripts ?? []).filter((e) => e.script.trim());
  const [result, setResult] = useState<Result | null>(null);
  const { busy, error, run } = useAction();
  // The program runs them in its own folders only (a daemon runs no workspace command).
  const remote = useSettings((s) => s.settings?.backendMode === "remote");
  if (!scripts.length) return null;
  const served = runWorkspaceCommandAvailable() && !remote;
  return (
    <section className="home-card" aria-label={t("wsSettings.launchScripts")}>
      <h3>{t("wsSettings.launchScripts")}</h3>
      <div className="folder-gone-actions">
        {scripts.map((entry, at) => {
          const name = entry.label?.trim() || t("wsSettings.launchUnnamed", { n: at + 1 });
          // Not served here: the button says why where it is, on a tap too.
          if (!served)
            return (
              <UnavailableButton key={entry.id} label={t("wsSettings.runLaunch", { name })} reason={t("app.notServedHere")}>
                <span aria-hidden="true">{entry.icon} </span>
                {t("wsSettings.runLaunch", { name })}
              </UnavailableButton>
            );
          return (
            <button
              key={entry.id}
              type="button"
              aria-label={t("wsSettings.runLaunch", { name })}
              disabled={busy}
              onClick={() => {
                setResult(null);
                void run(async () => setResult({ ...(await runWorkspaceCommand(ws.id, ["sh", "-c", entry.script], "workspace")), name }));
              }}
            >
              <span aria-hidden="true">{entry.icon} </span>
              {t("wsSettings.runLaunch", { name })}
            </button>
          );
        })}
      </div>
      <ErrorText error={error} />
      {result && (
        <div role="region" aria-label={t("wsSettings.launchOutput", { name: nameText(result.name) })}>
          <p role="status">{result.success ? t("wsSettings.launchDone", { name: nameText(result.name) }) : t("wsSettings.launchFailed", { name: nameText(result.name), code: result.exitCode })}</p>
          {(result.stdout || result.stderr) && (
            <pre className="code-block" tabIndex={0}>
              {result.stdout}
              {result.stderr}
            </pre>
          )}
        </div>
      )}
    </section>
  );
}
