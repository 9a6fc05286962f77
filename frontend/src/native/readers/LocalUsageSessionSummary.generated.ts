// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { LocalUsageSessionSummary } from "../commands.generated";
import { fieldsOf, readListOr, readNumberOr, readStringOr } from "./fields.generated";
import { readLocalUsageUsageData } from "./LocalUsageUsageData.generated";

export function readLocalUsageSessionSummary(value: unknown): LocalUsageSessionSummary {
  const o = fieldsOf(value);
  const out: LocalUsageSessionSummary = {
    sessionId: readStringOr(o.sessionId, ""),
    timestamp: readNumberOr(o.timestamp, 0),
    cwd: readStringOr(o.cwd, null),
    model: readStringOr(o.model, ""),
    usage: readLocalUsageUsageData(o.usage),
    cost: readNumberOr(o.cost, 0.0),
    summary: readStringOr(o.summary, null),
    source: readStringOr(o.source, null),
    provider: readStringOr(o.provider, null),
    modifiedLines: readNumberOr(o.modifiedLines, 0),
  };
  {
    const x = readListOr(o.sessionIdAliases, (x) => readStringOr(x, ""), undefined);
    if (x !== undefined && x !== null) out.sessionIdAliases = x;
  }
  {
    const x = readStringOr(o.providerProfileId, undefined);
    if (x !== undefined && x !== null) out.providerProfileId = x;
  }
  {
    const x = readStringOr(o.providerProfileSource, undefined);
    if (x !== undefined && x !== null) out.providerProfileSource = x;
  }
  {
    const x = readStringOr(o.providerProfileName, undefined);
    if (x !== undefined && x !== null) out.providerProfileName = x;
  }
  {
    const x = readStringOr(o.providerAvailability, undefined);
    if (x !== undefined && x !== null) out.providerAvailability = x;
  }
  {
    const x = readStringOr(o.physicalPath, undefined);
    if (x !== undefined && x !== null) out.physicalPath = x;
  }
  {
    const x = readNumberOr(o.fileSizeBytes, undefined);
    if (x !== undefined && x !== null) out.fileSizeBytes = x;
  }
  {
    const x = readStringOr(o.parentSessionId, undefined);
    if (x !== undefined && x !== null) out.parentSessionId = x;
  }
  return out;
}
