// What the native watchdog knows of each window's page: whether it still
// sends its heartbeat, the heartbeats it missed, and the web-process
// failures the platform reported, in sentences rather than the raw record.
import { useTranslation } from "react-i18next";
import type { TFunction } from "i18next";

type T = TFunction<"settings">;
import type { RendererStabilitySnapshot } from "../../native/commands.generated";

// A window's scope is its label; the few fixed ones have names a person knows.
function windowName(t: T, scope: string): string {
  if (scope === "main") return t("diagnosticsSection.windows.main");
  if (scope === "about") return t("diagnosticsSection.windows.about");
  if (scope === "pet") return t("diagnosticsSection.windows.pet");
  if (scope === "spec-hub") return t("diagnosticsSection.windows.spec-hub");
  if (scope === "browser-agent-window") return t("diagnosticsSection.windows.browser-agent-window");
  if (scope.startsWith("file-explorer")) return t("diagnosticsSection.windows.fileExplorer");
  return t("diagnosticsSection.windows.other", { scope });
}

function seconds(ms: number): number {
  return Math.max(1, Math.round(ms / 1000));
}

export function healthLines(t: T, snapshot: RendererStabilitySnapshot, locale: string): string[] {
  const at = (ms: number) => new Date(ms).toLocaleTimeString(locale);
  const lines = snapshot.statuses.map((s) => {
    const name = windowName(t, s.appScope);
    if (s.classification === "healthy" && s.latest) return t("diagnosticsSection.healthy", { name, time: at(s.latest.receivedAt) });
    if (s.classification === "heartbeat_missed") return t("diagnosticsSection.missed", { name, seconds: seconds((s.missedByMs ?? 0) + s.thresholdMs) });
    return t("diagnosticsSection.unknown", { name });
  });
  if (!lines.length) lines.push(t("diagnosticsSection.noWindows"));
  const reports = snapshot.watchdogDiagnostics;
  const last = reports[reports.length - 1];
  lines.push(
    last
      ? t("diagnosticsSection.reports", { count: reports.length, name: windowName(t, last.appScope), time: at(last.timestamp) })
      : t("diagnosticsSection.noReports"),
  );
  for (const f of snapshot.nativeProcessFailures)
    lines.push(t("diagnosticsSection.failure", { time: at(f.timestamp), kind: f.kind, action: f.recoveryAction }));
  const here = snapshot.nativeHookSupport.find((row) => row.platform === "linux");
  if (!snapshot.nativeProcessFailures.length)
    lines.push(here && here.state === "supported" ? t("diagnosticsSection.noFailures") : t("diagnosticsSection.failuresNotReported"));
  return lines;
}

export function RendererHealth({ snapshot }: { snapshot: RendererStabilitySnapshot }) {
  const { t, i18n } = useTranslation("settings");
  return (
    <ul className="settings-list" role="list" aria-label={t("diagnosticsSection.renderer")}>
      {healthLines(t, snapshot, i18n.language).map((line, i) => (
        <li key={i}>{line}</li>
      ))}
    </ul>
  );
}
