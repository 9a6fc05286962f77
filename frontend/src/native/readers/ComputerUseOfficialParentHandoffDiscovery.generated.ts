// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { ComputerUseOfficialParentHandoffDiscovery, ComputerUseOfficialParentHandoffKind } from "../commands.generated";
import { fieldsOf, readListOr, readNumberOr, readStringOr } from "./fields.generated";
import { readComputerUseOfficialParentHandoffEvidence } from "./ComputerUseOfficialParentHandoffEvidence.generated";
import { readComputerUseOfficialParentHandoffMethod } from "./ComputerUseOfficialParentHandoffMethod.generated";

const computerUseOfficialParentHandoffKindValues: ReadonlySet<unknown> = new Set(["handoff_candidate_found", "handoff_unavailable", "requires_official_parent", "unknown"]);

export function readComputerUseOfficialParentHandoffDiscovery(value: unknown): ComputerUseOfficialParentHandoffDiscovery {
  const o = fieldsOf(value);
  return {
    kind: (computerUseOfficialParentHandoffKindValues.has(o.kind) ? (o.kind as ComputerUseOfficialParentHandoffKind) : "unknown"),
    methods: readListOr(o.methods, (x) => readComputerUseOfficialParentHandoffMethod(x), []),
    evidence: readComputerUseOfficialParentHandoffEvidence(o.evidence),
    durationMs: readNumberOr(o.durationMs, 0),
    diagnosticMessage: readStringOr(o.diagnosticMessage, ""),
  };
}
