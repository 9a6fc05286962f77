// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { CliInstallAction, CliInstallBackend, CliInstallEngine, CliInstallPlan, CliInstallPlatform, CliInstallStrategy } from "../commands.generated";
import { fieldsOf, readBooleanOr, readListOr, readStringOr } from "./fields.generated";

const cliInstallActionValues: ReadonlySet<unknown> = new Set(["installLatest", "updateLatest"]);
const cliInstallBackendValues: ReadonlySet<unknown> = new Set(["local", "remote"]);
const cliInstallEngineValues: ReadonlySet<unknown> = new Set(["codex", "claude"]);
const cliInstallPlatformValues: ReadonlySet<unknown> = new Set(["macos", "windows", "linux", "unknown"]);
const cliInstallStrategyValues: ReadonlySet<unknown> = new Set(["npmGlobal", "cliSelfUpdate"]);

export function readCliInstallPlan(value: unknown): CliInstallPlan {
  const o = fieldsOf(value);
  return {
    engine: (cliInstallEngineValues.has(o.engine) ? (o.engine as CliInstallEngine) : "codex"),
    action: (cliInstallActionValues.has(o.action) ? (o.action as CliInstallAction) : "installLatest"),
    strategy: (cliInstallStrategyValues.has(o.strategy) ? (o.strategy as CliInstallStrategy) : "npmGlobal"),
    backend: (cliInstallBackendValues.has(o.backend) ? (o.backend as CliInstallBackend) : "local"),
    platform: (cliInstallPlatformValues.has(o.platform) ? (o.platform as CliInstallPlatform) : "linux"),
    commandPreview: readListOr(o.commandPreview, (x) => readStringOr(x, ""), []),
    canRun: readBooleanOr(o.canRun, false),
    blockers: readListOr(o.blockers, (x) => readStringOr(x, ""), []),
    warnings: readListOr(o.warnings, (x) => readStringOr(x, ""), []),
    manualFallback: readStringOr(o.manualFallback, null),
  };
}
