// Codex's own set-up: the config.toml the app edits (only the unified-exec
// switch; the rest of the file stays as the user wrote it), a restart of the
// running Codex children so they read it again, and the launch the settings
// produce. Codex providers are kept with the other providers.
import { useEffect, useId, useState } from "react";
import { useTranslation } from "react-i18next";
import { ErrorText } from "../../components/Dialog";
import { errorText } from "../../stores/errors";
import {
  codexPreviewLaunchProfile,
  codexPreviewLaunchProfileAvailable,
  getCodexConfigPath,
  getCodexUnifiedExecExternalStatus,
  getCodexUnifiedExecExternalStatusAvailable,
  listMcpServerStatusAvailable,
  reloadCodexRuntimeConfig,
  reloadCodexRuntimeConfigAvailable,
  restoreCodexUnifiedExecOfficialDefault,
  setCodexUnifiedExecOfficialOverride,
} from "../../stores/settings/codex";
import type { CodexRuntimeReloadResult, CodexUnifiedExecExternalStatus } from "../../native/commands.generated";
import { findingLines } from "../../stores/agents";
import { useSettings } from "../../stores/settings";
import { McpStatus } from "./McpStatus";
import { RuntimePool } from "./RuntimePool";
import { useAnswer } from "./useAnswer";

type Choice = "default" | "on" | "off";

function choiceOf(status: CodexUnifiedExecExternalStatus): Choice {
  if (!status.hasExplicitUnifiedExec) return "default";
  return status.explicitUnifiedExecValue === false ? "off" : "on";
}

function UnifiedExec() {
  const { t } = useTranslation("settings");
  const id = useId();
  const { value: status, error, busy, run, refresh } = useAnswer(() => getCodexUnifiedExecExternalStatus(), true);
  // Another page chose meanwhile: show its choice.
  const heard = useSettings((s) => s.changesHeard);
  useEffect(() => {
    if (heard) void refresh(() => getCodexUnifiedExecExternalStatus());
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [heard]);
  const choose = (choice: Choice) =>
    run(() =>
      choice === "default"
        ? restoreCodexUnifiedExecOfficialDefault()
        : setCodexUnifiedExecOfficialOverride({ enabled: choice === "on" }),
    );
  const current = status ? choiceOf(status) : null;
  const unreadable = status?.hasExplicitUnifiedExec === true && status.explicitUnifiedExecValue === null;
  return (
    <div className="form">
      {status && (
        <p className="settings-hint">
          {t("codex.configPath")}: <code>{status.configPath ?? t("codex.noHome")}</code>
        </p>
      )}
      <fieldset className="settings-choice" disabled={!status || busy} aria-busy={busy} aria-describedby={error ? `${id}-error` : undefined}>
        <legend>{t("codex.unifiedExec")}</legend>
        {(["default", "on", "off"] as const).map((c) => (
          <label key={c}>
            <input type="radio" name={`${id}-unified`} value={c} checked={current === c} onChange={() => void choose(c)} />
            {c === "default" ? t("codex.unifiedDefault", { value: status?.officialDefaultEnabled ? t("codex.on") : t("codex.off") }) : t(`codex.${c}`)}
          </label>
        ))}
      </fieldset>
      {unreadable && <p className="settings-hint">{t("codex.unifiedUnreadable")}</p>}
      <ErrorText error={error} id={`${id}-error`} />
    </div>
  );
}

function Reload() {
  const { t } = useTranslation("settings");
  const { value: result, error, busy, run } = useAnswer<CodexRuntimeReloadResult>();
  return (
    <div className="form">
      <div className="settings-actions">
        <button type="button" disabled={busy} aria-busy={busy} onClick={() => void run(() => reloadCodexRuntimeConfig())}>
          {busy ? t("codex.reloading") : t("codex.reload")}
        </button>
        {result && (
          <span role="status">
            {t("codex.reloaded", { status: result.status, count: result.restartedSessions })}
            {result.message ? ` ${result.message}` : ""}
          </span>
        )}
      </div>
      <ErrorText error={error} />
    </div>
  );
}

function Launch() {
  const { t } = useTranslation("settings");
  const settings = useSettings((s) => s.settings);
  const [lines, setLines] = useState<string[] | null>(null);
  const [error, setError] = useState<string | null>(null);
  const preview = async () => {
    setError(null);
    try {
      const [profile, path] = await Promise.all([
        codexPreviewLaunchProfile({ codexBin: settings?.codexBin ?? null, codexArgs: settings?.codexArgs ?? null }),
        getCodexConfigPath().catch(() => null),
      ]);
      setLines([...(path ? [`config.toml: ${path}`] : []), ...findingLines(profile)]);
    } catch (e) {
      setError(errorText(e));
    }
  };
  return (
    <div className="form">
      <div className="settings-actions">
        <button type="button" onClick={() => void preview()}>
          {t("services.preview")}
        </button>
      </div>
      <ErrorText error={error} />
      {lines && (
        <pre className="settings-pre" role="region" aria-label={t("services.launch")}>
          {lines.join("\n")}
        </pre>
      )}
    </div>
  );
}

function RuntimeSection() {
  const { t } = useTranslation("agentSettings");
  return (
    <>
      <h4>{t("runtimePool.title")}</h4>
      <RuntimePool />
    </>
  );
}

function McpSection() {
  const { t } = useTranslation("agentSettings");
  if (!listMcpServerStatusAvailable()) return null;
  return (
    <>
      <h4>{t("mcp.title")}</h4>
      <McpStatus />
    </>
  );
}

export default function CodexSection() {
  const { t } = useTranslation("settings");
  const unavailable = <p>{t("unavailable")}</p>;
  return (
    <>
      <h4>config.toml</h4>
      {getCodexUnifiedExecExternalStatusAvailable() ? <UnifiedExec /> : unavailable}
      {reloadCodexRuntimeConfigAvailable() && <Reload />}
      <h4>{t("services.launch")}</h4>
      {codexPreviewLaunchProfileAvailable() ? <Launch /> : unavailable}
      <p className="settings-hint">{t("codex.providersHint")}</p>
      <RuntimeSection />
      <McpSection />
    </>
  );
}
