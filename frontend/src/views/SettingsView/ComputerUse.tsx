// Computer use as this machine has it: the bridge's state and what stands
// in its way, the activation probe, the host-contract check and a task run,
// each showing what the native side answered here.
import { useEffect, useId, useState } from "react";
import { useTranslation } from "react-i18next";
import { ErrorText } from "../../components/Dialog";
import { useAction } from "../../components/useAction";
import { registerStrings } from "../../i18n";
import { errorText } from "../../stores/errors";
import {
  getComputerUseBridgeStatus,
  getComputerUseBridgeStatusAvailable,
  runComputerUseActivationProbe,
  runComputerUseCodexBroker,
  runComputerUseHostContractDiagnostics,
} from "../../stores/settings/computerUse";
import type { ComputerUseBridgeStatus } from "../../native/commands.generated";
import { useWorkspaces } from "../../stores/workspaces";
import { displayName } from "../../stores/workspaces/tree";
import { strings } from "./computerUseStrings";

registerStrings("computerUse", strings);

export const computerUseAvailable = () => getComputerUseBridgeStatusAvailable();

export function ComputerUseHeading() {
  const { t } = useTranslation("computerUse");
  return <h4>{t("title")}</h4>;
}

export function ComputerUse() {
  const { t } = useTranslation("computerUse");
  const workspaces = useWorkspaces((s) => s.workspaces);
  const instructionId = useId();
  const workspaceId = useId();
  const [status, setStatus] = useState<ComputerUseBridgeStatus | null>(null);
  const [results, setResults] = useState<string[]>([]);
  const { busy, error, run, setError } = useAction();
  const [instruction, setInstruction] = useState("");
  const [target, setTarget] = useState("");

  useEffect(() => {
    getComputerUseBridgeStatus({}).then(setStatus, (e) => setError(errorText(e)));
  }, []);

  // One line per answer: the outcome in words, why, the native side's own
  // sentence beside it, and how long it took.
  const line = (lead: string, failure: string | null, native: string | null, ms: number) =>
    [
      `${lead}${failure ? ` ${t("because", { reason: t(`failure_${failure}` as "failure_unknown", { defaultValue: failure }) })}` : ""}.`,
      native ? t("native", { text: native }) : null,
      t("took", { ms }),
    ]
      .filter(Boolean)
      .join(" ");

  const ask = (question: () => Promise<string>) =>
    run(async () => {
      const said = await question();
      setResults((now) => [said, ...now].slice(0, 6));
    });
  const probe = () =>
    ask(async () => {
      const r = await runComputerUseActivationProbe({});
      setStatus(r.bridgeStatus);
      return line(t("probeResult", { outcome: t(`outcome_${r.outcome}`) }), r.failureKind, r.diagnosticMessage, r.durationMs);
    });
  const contract = () =>
    ask(async () => {
      const r = await runComputerUseHostContractDiagnostics({});
      setStatus(r.bridgeStatus);
      return line(t("contractResult", { kind: t(`kind_${r.kind}`) }), null, r.diagnosticMessage, r.durationMs);
    });
  const task = () =>
    ask(async () => {
      const r = await runComputerUseCodexBroker({ request: { workspaceId: target || workspaces[0]?.id || "", instruction: instruction.trim() } });
      setStatus(r.bridgeStatus);
      const lead = t("taskResult", { outcome: t(`outcome_${r.outcome}`) });
      return line(r.text ? `${lead}: ${r.text}` : lead, r.failureKind, r.diagnosticMessage, r.durationMs);
    });

  return (
    <div className="form" role="group" aria-label={t("title")}>
      {status && (
        <>
          <p role="status">{t("status", { platform: status.platform, status: t(`status_${status.status}`) })}</p>
          {status.blockedReasons.length > 0 && (
            <ul aria-label={t("blocked")}>
              {status.blockedReasons.map((r) => (
                <li key={r}>{t(`blocked_${r}`)}</li>
              ))}
            </ul>
          )}
        </>
      )}
      <div className="settings-actions">
        <button type="button" disabled={busy} onClick={() => void probe()}>
          {t("probe")}
        </button>
        <button type="button" disabled={busy} onClick={() => void contract()}>
          {t("contract")}
        </button>
      </div>
      <form
        aria-label={t("task")}
        onSubmit={(e) => {
          e.preventDefault();
          void task();
        }}
      >
        <div className="field">
          <label htmlFor={instructionId}>{t("instruction")}</label>
          <input id={instructionId} value={instruction} onChange={(e) => setInstruction(e.target.value)} />
        </div>
        {workspaces.length > 0 && (
          <div className="field">
            <label htmlFor={workspaceId}>{t("workspace")}</label>
            <select id={workspaceId} value={target || workspaces[0]?.id} onChange={(e) => setTarget(e.target.value)}>
              {workspaces.map((w) => (
                <option key={w.id} value={w.id}>
                  {displayName(w)}
                </option>
              ))}
            </select>
          </div>
        )}
        <div className="settings-actions">
          <button type="submit" disabled={busy || !instruction.trim()}>
            {t("run")}
          </button>
        </div>
      </form>
      {busy && <p role="status">{t("running")}</p>}
      {results.length > 0 && (
        <ul aria-label={t("title")} className="muted">
          {results.map((r, i) => (
            <li key={`${i}:${r}`}>{r}</li>
          ))}
        </ul>
      )}
      <ErrorText error={error} />
    </div>
  );
}
