// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { CliInstallAction, CliInstallBackend, CliInstallEngine, CliInstallOutputStream, CliInstallProgressEvent, CliInstallProgressPhase, CliInstallStrategy } from "../commands.generated";
import { fieldsOf, readNumberOr, readStringOr } from "./fields.generated";

const cliInstallActionValues: ReadonlySet<unknown> = new Set(["installLatest", "updateLatest"]);
const cliInstallBackendValues: ReadonlySet<unknown> = new Set(["local", "remote"]);
const cliInstallEngineValues: ReadonlySet<unknown> = new Set(["codex", "claude"]);
const cliInstallOutputStreamValues: ReadonlySet<unknown> = new Set(["stdout", "stderr"]);
const cliInstallProgressPhaseValues: ReadonlySet<unknown> = new Set(["started", "stdout", "stderr", "finished", "error"]);
const cliInstallStrategyValues: ReadonlySet<unknown> = new Set(["npmGlobal", "cliSelfUpdate"]);

export function readCliInstallProgressEvent(value: unknown): CliInstallProgressEvent {
  const o = fieldsOf(value);
  return {
    runId: readStringOr(o.runId, ""),
    engine: (cliInstallEngineValues.has(o.engine) ? (o.engine as CliInstallEngine) : "codex"),
    action: (cliInstallActionValues.has(o.action) ? (o.action as CliInstallAction) : "installLatest"),
    strategy: (cliInstallStrategyValues.has(o.strategy) ? (o.strategy as CliInstallStrategy) : "npmGlobal"),
    backend: (cliInstallBackendValues.has(o.backend) ? (o.backend as CliInstallBackend) : "local"),
    phase: (cliInstallProgressPhaseValues.has(o.phase) ? (o.phase as CliInstallProgressPhase) : "started"),
    stream: (cliInstallOutputStreamValues.has(o.stream) ? (o.stream as CliInstallOutputStream) : null),
    message: readStringOr(o.message, null),
    exitCode: readNumberOr(o.exitCode, null),
    durationMs: readNumberOr(o.durationMs, null),
  };
}
