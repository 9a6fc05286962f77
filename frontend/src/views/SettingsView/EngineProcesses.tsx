// The agents' child processes the program holds now, as the native side
// counts them, for a report about a stuck or runaway agent.
import { NotServedPanel } from "../../components/NotServed";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { ErrorText } from "../../components/Dialog";
import { registerStrings } from "../../i18n";
import { errorText } from "../../stores/errors";
import { getEngineActiveProcessDiagnostics, getEngineActiveProcessDiagnosticsAvailable } from "../../stores/settings/engines";
import { findingLines } from "../../stores/agents";
import { strings } from "./agentStrings";

registerStrings("agentSettings", strings);

export function EngineProcesses() {
  const { t } = useTranslation("agentSettings");
  const [lines, setLines] = useState<string[] | null>(null);
  const [error, setError] = useState<string | null>(null);
  if (!getEngineActiveProcessDiagnosticsAvailable()) return <NotServedPanel title={t("processes.title")} />;
  const show = async () => {
    setError(null);
    try {
      setLines(findingLines(await getEngineActiveProcessDiagnostics()));
    } catch (e) {
      setError(errorText(e));
    }
  };
  return (
    <>
      <h4>{t("processes.title")}</h4>
      <div className="settings-actions">
        <button type="button" onClick={() => void show()}>
          {t("processes.show")}
        </button>
      </div>
      <ErrorText error={error} />
      {lines && (
        <pre className="settings-pre" role="region" aria-label={t("processes.title")}>
          {lines.length ? lines.join("\n") : t("processes.none")}
        </pre>
      )}
    </>
  );
}
