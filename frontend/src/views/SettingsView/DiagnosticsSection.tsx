// Diagnostics: the bundle to send with a report (where it was written), and
// what the native side knows of this page's health and its reported errors.
import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { ErrorText } from "../../components/Dialog";
import { useAction } from "../../components/useAction";
import { errorText } from "../../stores/errors";
import { EngineProcesses } from "./EngineProcesses";
import { RendererHealth } from "./RendererHealth";
import type { RendererStabilitySnapshot } from "../../native/commands.generated";
import { diagnosticsExportAvailable, exportDiagnostics, rendererHealth, rendererHealthAvailable } from "../../stores/agents";

export default function DiagnosticsSection() {
  const { t } = useTranslation("settings");
  const [exported, setExported] = useState<{ filePath: string; generatedAt: string } | null>(null);
  const { busy, error, run } = useAction();
  const [health, setHealth] = useState<RendererStabilitySnapshot | null>(null);
  const [healthError, setHealthError] = useState<string | null>(null);
  const refresh = () => {
    setHealthError(null);
    rendererHealth().then(setHealth, (e) => setHealthError(errorText(e)));
  };
  useEffect(() => {
    if (rendererHealthAvailable()) refresh();
  }, []);
  const runExport = () => run(async () => setExported(await exportDiagnostics()));
  return (
    <>
      {!diagnosticsExportAvailable() ? (
        <p>{t("unavailable")}</p>
      ) : (
        <div className="form">
          <div className="settings-actions">
            <button type="button" disabled={busy} onClick={() => void runExport()}>
              {busy ? t("diagnosticsSection.exporting") : t("diagnosticsSection.exportBundle")}
            </button>
          </div>
          <ErrorText error={error} />
          {exported && (
            <p role="status">
              {t("diagnosticsSection.exportedAt", { path: exported.filePath, time: exported.generatedAt })}
            </p>
          )}
        </div>
      )}
      <h4>{t("diagnosticsSection.renderer")}</h4>
      {!rendererHealthAvailable() ? (
        <p>{t("unavailable")}</p>
      ) : (
        <>
          <div className="settings-actions">
            <button type="button" onClick={refresh}>
              {t("refresh")}
            </button>
          </div>
          <ErrorText error={healthError} />
          {health && <RendererHealth snapshot={health} />}
        </>
      )}
      <EngineProcesses />
    </>
  );
}
