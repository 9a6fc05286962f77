// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { RuntimePoolSnapshot } from "../commands.generated";
import { fieldsOf, readListOr } from "./fields.generated";
import { readRuntimeEngineObservability } from "./RuntimeEngineObservability.generated";
import { readRuntimePoolBudgetSnapshot } from "./RuntimePoolBudgetSnapshot.generated";
import { readRuntimePoolDiagnostics } from "./RuntimePoolDiagnostics.generated";
import { readRuntimePoolRow } from "./RuntimePoolRow.generated";
import { readRuntimePoolSummary } from "./RuntimePoolSummary.generated";

export function readRuntimePoolSnapshot(value: unknown): RuntimePoolSnapshot {
  const o = fieldsOf(value);
  return {
    rows: readListOr(o.rows, (x) => readRuntimePoolRow(x), []),
    summary: readRuntimePoolSummary(o.summary),
    budgets: readRuntimePoolBudgetSnapshot(o.budgets),
    diagnostics: readRuntimePoolDiagnostics(o.diagnostics),
    engineObservability: readListOr(o.engineObservability, (x) => readRuntimeEngineObservability(x), []),
  };
}
