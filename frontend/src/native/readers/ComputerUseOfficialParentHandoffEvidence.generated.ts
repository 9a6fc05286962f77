// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { ComputerUseOfficialParentHandoffEvidence } from "../commands.generated";
import { fieldsOf, readListOr, readNumberOr, readStringOr } from "./fields.generated";

export function readComputerUseOfficialParentHandoffEvidence(value: unknown): ComputerUseOfficialParentHandoffEvidence {
  const o = fieldsOf(value);
  return {
    codexInfoPlistPath: readStringOr(o.codexInfoPlistPath, null),
    serviceInfoPlistPath: readStringOr(o.serviceInfoPlistPath, null),
    helperInfoPlistPath: readStringOr(o.helperInfoPlistPath, null),
    parentCodeRequirementPath: readStringOr(o.parentCodeRequirementPath, null),
    pluginManifestPath: readStringOr(o.pluginManifestPath, null),
    mcpDescriptorPath: readStringOr(o.mcpDescriptorPath, null),
    codexUrlSchemes: readListOr(o.codexUrlSchemes, (x) => readStringOr(x, ""), []),
    serviceBundleIdentifier: readStringOr(o.serviceBundleIdentifier, null),
    helperBundleIdentifier: readStringOr(o.helperBundleIdentifier, null),
    parentTeamIdentifier: readStringOr(o.parentTeamIdentifier, null),
    applicationGroups: readListOr(o.applicationGroups, (x) => readStringOr(x, ""), []),
    xpcServiceIdentifiers: readListOr(o.xpcServiceIdentifiers, (x) => readStringOr(x, ""), []),
    durationMs: readNumberOr(o.durationMs, 0),
    stdoutSnippet: readStringOr(o.stdoutSnippet, null),
    stderrSnippet: readStringOr(o.stderrSnippet, null),
  };
}
