// The agents: what was found on this machine, the doctors' findings, the
// program paths to use, and the installer with its live output.
import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { engineName } from "../../i18n";
import { ErrorText, NativeErrorBody } from "../../components/Dialog";
import { nativeErrorText } from "../../i18n/nativeErrors";
import { errorText } from "../../stores/errors";
import {
  agentsAvailable,
  cancelCodexLogin,
  codexAccountAvailable,
  codexLogin,
  readCodexAccount,
  detectEngines,
  installerAvailable,
  planInstall,
  runDoctor,
  runInstall,
  useAgents,
  type InstallChoice,
} from "../../stores/agents";
import { useSettings } from "../../stores/settings";
import { useUi } from "../../stores/ui";
import { useWorkspaces } from "../../stores/workspaces";
import { displayName } from "../../stores/workspaces/tree";
import { EngineConfigs } from "./EngineConfigs";
import { FieldsForm } from "./FieldsForm";
import { OpenCodePanel } from "./OpenCodePanel";
import { AGENT_FIELDS, COMPOSER_FIELDS } from "./specs";
// The composer's own model lists: the table names what the composer offers.
import { loadCodexConfigModel, loadEngineModels, shownModelNames, useCodexChoices, useEngineModels } from "../../stores/conversations/models";

// The engines whose model list needs no workspace.
const LISTED_ALONE: readonly string[] = ["claude", "gemini", "opencode"] as const;

function Engines() {
  const { t } = useTranslation("settings");
  const { engines, enginesError, detecting } = useAgents();
  const lists = useEngineModels((s) => s.lists);
  // Codex lists its models per workspace: the row names the list the
  // composer offers in the workspace shown (detection's, where none can ask).
  const codexWorkspace = useUi((s) => s.activeWorkspaceId);
  // The model Codex's configuration names there, which is its default.
  const codexConfigured = useCodexChoices((s) => (codexWorkspace ? (s.configModel[codexWorkspace] ?? null) : null));
  useEffect(() => {
    if (agentsAvailable() && !useAgents.getState().engines) void detectEngines();
  }, []);
  // Detection names no model of an engine that lists them only when asked
  // (OpenCode): the table asks as the composer does.
  useEffect(() => {
    for (const e of engines ?? []) {
      if (!e.installed) continue;
      if (LISTED_ALONE.includes(e.engine)) void loadEngineModels(e.engine as "claude" | "gemini" | "opencode", "");
      else if (e.engine === "codex" && codexWorkspace) {
        void loadEngineModels("codex", codexWorkspace);
        void loadCodexConfigModel(codexWorkspace);
      }
    }
  }, [engines, codexWorkspace]);
  if (!agentsAvailable()) return <p>{t("unavailable")}</p>;
  return (
    <>
      <div className="settings-actions">
        <button type="button" onClick={() => void detectEngines()} disabled={detecting}>
          {t("agentsSection.detect")}
        </button>
        {detecting && <span role="status">{t("loading")}</span>}
      </div>
      <ErrorText error={enginesError} />
      {engines && (
        <table className="settings-table agents-table" aria-label={t("agentsSection.engines")}>
          <thead>
            <tr>
              <th scope="col">{t("agentsSection.engine")}</th>
              <th scope="col">{t("agentsSection.status")}</th>
              <th scope="col">{t("agentsSection.version")}</th>
              <th scope="col">{t("agentsSection.path")}</th>
              <th scope="col">{t("agentsSection.models")}</th>
            </tr>
          </thead>
          <tbody>
            {engines.map((e) => (
              <tr key={e.engine}>
                <th scope="row">{engineName(e.engine)}</th>
                <td className={e.installed ? "settings-status-ok" : "settings-status-bad"}>
                  {e.installed ? t("agentsSection.installed") : (e.error ? nativeErrorText(e.error) : t("agentsSection.missing"))}
                </td>
                <td>{e.version ?? "—"}</td>
                <td className="agents-path">{e.binPath ?? "—"}</td>
                <td className="agents-models">
                  <ModelList names={shownModelNames(e.engine, e.models, lists, e.engine === "codex" ? codexWorkspace : null, e.engine === "codex" ? codexConfigured : null)} />
                </td>
              </tr>
            ))}
          </tbody>
        </table>
      )}
    </>
  );
}

function ModelList({ names }: { names: string[] }) {
  if (!names.length) return <>—</>;
  return (
    <ul className="settings-tags">
      {names.map((n) => (
        <li key={n} className="settings-tag">
          {n}
        </li>
      ))}
    </ul>
  );
}

function Doctors() {
  const { t } = useTranslation("settings");
  const doctors = useAgents((s) => s.doctors);
  const settings = useSettings((s) => s.settings);
  if (!agentsAvailable()) return null;
  return (
    <>
      {(["codex", "claude"] as const).map((engine) => {
        const name = engineName(engine);
        const d = doctors[engine];
        const bin = (settings?.[engine === "codex" ? "codexBin" : "claudeBin"] as string | null | undefined) ?? null;
        return (
          <div key={engine} className="form">
            <div className="settings-actions">
              <button type="button" disabled={d?.running} onClick={() => void runDoctor(engine, bin)}>
                {t("agentsSection.doctor", { engine: name })}
              </button>
              {d?.running && <span role="status">{t("loading")}</span>}
            </div>
            <ErrorText error={d?.error} />
            {d && !d.running && d.facts && (
              <div role="region" aria-label={t("agentsSection.findings", { engine: name })}>
                <p role="status" className={d.facts.ok ? "settings-status-ok" : "settings-status-bad"}>
                  {t(d.facts.ok ? "agentsSection.doctorOk" : "agentsSection.doctorBad", { engine: name })}
                </p>
                <dl className="usage-totals">
                  <div>
                    <dt>{t("agentsSection.doctorProgram")}</dt>
                    <dd style={{ wordBreak: "break-all" }}>{d.facts.program ?? t("agentsSection.doctorNone")}</dd>
                  </div>
                  <div>
                    <dt>{t("agentsSection.doctorVersion")}</dt>
                    <dd>{d.facts.version ?? t("agentsSection.doctorNone")}</dd>
                  </div>
                  <div>
                    <dt>{t("agentsSection.doctorNode")}</dt>
                    <dd>{d.facts.nodeOk ? (d.facts.nodeVersion ?? t("agentsSection.doctorYes")) : t("agentsSection.doctorNodeMissing")}</dd>
                  </div>
                  {d.facts.appServerOk !== null && (
                    <div>
                      <dt>{t("agentsSection.doctorAppServer")}</dt>
                      <dd>{t(d.facts.appServerOk ? "agentsSection.doctorAnswers" : "agentsSection.doctorSilent")}</dd>
                    </div>
                  )}
                </dl>
                {d.facts.details && <NativeErrorBody error={d.facts.details} />}
                <details>
                  <summary>{t("agentsSection.technical")}</summary>
                  <pre className="settings-pre">{d.lines.join("\n")}</pre>
                </details>
              </div>
            )}
          </div>
        );
      })}
    </>
  );
}

function Installer() {
  const { t } = useTranslation("settings");
  const { plan, planError, running, progress, result, runError } = useAgents();
  const [choice, setChoice] = useState<InstallChoice>({ engine: "codex", action: "installLatest", strategy: "npmGlobal" });
  if (!installerAvailable()) return <p>{t("unavailable")}</p>;
  const select = <K extends keyof InstallChoice>(key: K, label: string, options: InstallChoice[K][], text: (v: InstallChoice[K]) => string) => (
    <label className="field">
      <span>{label}</span>
      <select value={choice[key]} onChange={(e) => setChoice({ ...choice, [key]: e.target.value as InstallChoice[K] })}>
        {options.map((o) => (
          <option key={o} value={o}>
            {text(o)}
          </option>
        ))}
      </select>
    </label>
  );
  return (
    <div className="form">
      <div className="settings-row">
        {select("engine", t("agentsSection.installEngine"), ["codex", "claude"], engineName)}
        {select("action", t("agentsSection.action"), ["installLatest", "updateLatest"], (v) => t(`agentsSection.${v}`))}
        {select("strategy", t("agentsSection.strategy"), ["npmGlobal", "cliSelfUpdate"], (v) => t(`agentsSection.${v}`))}
      </div>
      <div className="settings-actions">
        <button type="button" onClick={() => void planInstall(choice)}>
          {t("agentsSection.plan")}
        </button>
        <button type="button" disabled={running || (plan !== null && !plan.canRun)} onClick={() => void runInstall(choice)}>
          {t("agentsSection.run")}
        </button>
      </div>
      <ErrorText error={planError} />
      {plan && (
        <div role="region" aria-label={t("agentsSection.planTitle")}>
          <div>
            {t("agentsSection.command")}: <code>{plan.commandPreview.join(" ")}</code>
          </div>
          {plan.blockers.length > 0 && (
            <div>
              {t("agentsSection.blockers")}:
              <ul>
                {plan.blockers.map((b) => (
                  <li key={b}>{b}</li>
                ))}
              </ul>
            </div>
          )}
          {plan.warnings.length > 0 && (
            <div>
              {t("agentsSection.warnings")}:
              <ul>
                {plan.warnings.map((w) => (
                  <li key={w}>{w}</li>
                ))}
              </ul>
            </div>
          )}
          {plan.manualFallback && <p className="settings-hint">{plan.manualFallback}</p>}
        </div>
      )}
      {(running || progress.length > 0) && (
        <div role="log" aria-label={t("agentsSection.progress")} aria-busy={running} className="settings-pre">
          {progress.map((p, i) => (
            <div key={i}>
              [{p.phase}] {p.message ?? ""}
              {p.exitCode !== null ? t("agentsSection.exitCode", { code: p.exitCode }) : ""}
            </div>
          ))}
          {running && <div role="status">{t("loading")}</div>}
        </div>
      )}
      <ErrorText error={runError} />
      {result && (
        <div role="region" aria-label={t("agentsSection.result")}>
          <strong className={result.ok ? "settings-status-ok" : "settings-status-bad"}>{result.ok ? t("agentsSection.ok") : t("agentsSection.failed")}</strong>
          {result.details && <span> — {result.details}</span>}
          {result.stdoutSummary && <pre className="settings-pre">{result.stdoutSummary}</pre>}
          {result.stderrSummary && <pre className="settings-pre">{result.stderrSummary}</pre>}
        </div>
      )}
    </div>
  );
}

function CodexAccount() {
  const { t } = useTranslation("settings");
  const workspaces = useWorkspaces((s) => s.workspaces);
  const active = useUi((s) => s.activeWorkspaceId);
  const workspaceId = workspaces.some((w) => w.id === active) ? active : (workspaces[0]?.id ?? null);
  const [lines, setLines] = useState<Awaited<ReturnType<typeof readCodexAccount>> | null>(null);
  const [login, setLogin] = useState<{ running: boolean; lines: string[] }>({ running: false, lines: [] });
  const [error, setError] = useState<string | null>(null);
  useEffect(() => {
    if (!workspaceId || !codexAccountAvailable()) return;
    readCodexAccount(workspaceId).then(setLines, (e) => setError(errorText(e)));
  }, [workspaceId]);
  if (!codexAccountAvailable()) return <p>{t("unavailable")}</p>;
  if (!workspaceId) return <p className="settings-hint">{t("resourcesSection.noWorkspace")}</p>;
  const start = async () => {
    setError(null);
    setLogin({ running: true, lines: [] });
    try {
      setLogin({ running: false, lines: await codexLogin(workspaceId) });
      setLines(await readCodexAccount(workspaceId));
    } catch (e) {
      setError(errorText(e));
      setLogin({ running: false, lines: [] });
    }
  };
  return (
    <div className="form">
      {lines && lines.unreadable !== null && (
        <p role="status" aria-label={t("agentsSection.account")}>
          {t("agentsSection.accountUnreadable", { name: displayName(workspaces.find((w) => w.id === workspaceId)!) })}{" "}
          {lines.unreadable && <code className="native-text">{lines.unreadable}</code>}
        </p>
      )}
      {lines && lines.facts && (
        <div role="region" aria-label={t("agentsSection.account")}>
          <p role="status">
            {lines.facts.email
              ? t("agentsSection.signedInAs", { email: lines.facts.email })
              : lines.facts.kind
                ? t("agentsSection.signedInWith", { kind: lines.facts.kind })
                : t("agentsSection.notSignedIn")}
            {lines.facts.plan ? ` ${t("agentsSection.planOf", { plan: lines.facts.plan })}` : ""}
          </p>
          {[...lines.account, ...lines.limits].length > 0 && (
            <details>
              <summary>{t("agentsSection.technical")}</summary>
              <pre className="settings-pre">{[...lines.account, ...lines.limits].join("\n")}</pre>
            </details>
          )}
        </div>
      )}
      <div className="settings-actions">
        <button type="button" disabled={login.running} onClick={() => void start()}>
          {t("agentsSection.login")}
        </button>
        {login.running && (
          <button type="button" onClick={() => void cancelCodexLogin(workspaceId).catch((e) => setError(errorText(e)))}>
            {t("agentsSection.cancelLogin")}
          </button>
        )}
        {login.running && <span role="status">{t("loading")}</span>}
      </div>
      {login.lines.length > 0 && <pre className="settings-pre">{login.lines.join("\n")}</pre>}
      <ErrorText error={error} />
    </div>
  );
}

export default function AgentsSection() {
  const { t } = useTranslation("settings");
  return (
    <>
      <Engines />
      <Doctors />
      <h4>{t("agents")}</h4>
      <FieldsForm specs={AGENT_FIELDS} />
      <h4>{t("composer")}</h4>
      <p className="settings-hint">{t("composerHint")}</p>
      <FieldsForm specs={COMPOSER_FIELDS} />
      <EngineConfigs />
      <OpenCodePanel />
      <h4>{t("agentsSection.installer")}</h4>
      <Installer />
      <h4>{t("agentsSection.account")}</h4>
      <CodexAccount />
    </>
  );
}
