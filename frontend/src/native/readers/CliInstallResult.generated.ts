// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { CliInstallAction, CliInstallBackend, CliInstallEngine, CliInstallResult, CliInstallStrategy } from "../commands.generated";
import { fieldsOf, isFields, readBooleanOr, readNumberOr, readStringOr } from "./fields.generated";
import { readDoctorReport } from "./DoctorReport.generated";

const cliInstallActionValues: ReadonlySet<unknown> = new Set(["installLatest", "updateLatest"]);
const cliInstallBackendValues: ReadonlySet<unknown> = new Set(["local", "remote"]);
const cliInstallEngineValues: ReadonlySet<unknown> = new Set(["codex", "claude"]);
const cliInstallStrategyValues: ReadonlySet<unknown> = new Set(["npmGlobal", "cliSelfUpdate"]);

export function readCliInstallResult(value: unknown): CliInstallResult {
  const o = fieldsOf(value);
  return {
    ok: readBooleanOr(o.ok, false),
    engine: (cliInstallEngineValues.has(o.engine) ? (o.engine as CliInstallEngine) : "codex"),
    action: (cliInstallActionValues.has(o.action) ? (o.action as CliInstallAction) : "installLatest"),
    strategy: (cliInstallStrategyValues.has(o.strategy) ? (o.strategy as CliInstallStrategy) : "npmGlobal"),
    backend: (cliInstallBackendValues.has(o.backend) ? (o.backend as CliInstallBackend) : "local"),
    exitCode: readNumberOr(o.exitCode, null),
    stdoutSummary: readStringOr(o.stdoutSummary, null),
    stderrSummary: readStringOr(o.stderrSummary, null),
    details: readStringOr(o.details, null),
    durationMs: readNumberOr(o.durationMs, 0),
    doctorResult: (isFields(o.doctorResult) ? readDoctorReport(o.doctorResult) : null),
  };
}
