// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { ComputerUseHostContractEvidence } from "../commands.generated";
import { fieldsOf, readNumberOr, readStringOr } from "./fields.generated";
import { readComputerUseOfficialParentHandoffDiscovery } from "./ComputerUseOfficialParentHandoffDiscovery.generated";

export function readComputerUseHostContractEvidence(value: unknown): ComputerUseHostContractEvidence {
  const o = fieldsOf(value);
  return {
    helperPath: readStringOr(o.helperPath, null),
    helperDescriptorPath: readStringOr(o.helperDescriptorPath, null),
    currentHostPath: readStringOr(o.currentHostPath, null),
    handoffMethod: readStringOr(o.handoffMethod, ""),
    codesignSummary: readStringOr(o.codesignSummary, null),
    spctlSummary: readStringOr(o.spctlSummary, null),
    durationMs: readNumberOr(o.durationMs, 0),
    stdoutSnippet: readStringOr(o.stdoutSnippet, null),
    stderrSnippet: readStringOr(o.stderrSnippet, null),
    officialParentHandoff: readComputerUseOfficialParentHandoffDiscovery(o.officialParentHandoff),
  };
}
