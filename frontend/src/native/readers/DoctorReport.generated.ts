// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { DoctorReport } from "../commands.generated";
import { fieldsOf, isFields, readBooleanOr, readStringOr } from "./fields.generated";
import { readNetworkDiagnosis } from "./NetworkDiagnosis.generated";

export function readDoctorReport(value: unknown): DoctorReport {
  const o = fieldsOf(value);
  return {
    appServerOk: readBooleanOr(o.appServerOk, false),
    appServerProbeStatus: readStringOr(o.appServerProbeStatus, null),
    codexBin: readStringOr(o.codexBin, null),
    debug: o.debug,
    details: readStringOr(o.details, null),
    environmentDiagnosis: o.environmentDiagnosis,
    fallbackRetried: readBooleanOr(o.fallbackRetried, false),
    networkDiagnosis: (isFields(o.networkDiagnosis) ? readNetworkDiagnosis(o.networkDiagnosis) : null),
    nodeDetails: readStringOr(o.nodeDetails, null),
    nodeOk: readBooleanOr(o.nodeOk, false),
    nodeVersion: readStringOr(o.nodeVersion, null),
    ok: readBooleanOr(o.ok, false),
    path: readStringOr(o.path, null),
    pathEnvUsed: readStringOr(o.pathEnvUsed, null),
    proxyDiagnosis: o.proxyDiagnosis,
    proxyEnvSnapshot: o.proxyEnvSnapshot,
    resolvedBinaryPath: readStringOr(o.resolvedBinaryPath, ""),
    version: readStringOr(o.version, null),
    wrapperKind: readStringOr(o.wrapperKind, ""),
  };
}
