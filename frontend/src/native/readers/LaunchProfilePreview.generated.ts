// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { LaunchProfilePreview } from "../commands.generated";
import { fieldsOf, readBooleanOr, readListOr, readStringOr } from "./fields.generated";

export function readLaunchProfilePreview(value: unknown): LaunchProfilePreview {
  const o = fieldsOf(value);
  return {
    ok: readBooleanOr(o.ok, false),
    scope: readStringOr(o.scope, ""),
    workspaceId: readStringOr(o.workspaceId, null),
    executableSource: readStringOr(o.executableSource, ""),
    argumentsSource: readStringOr(o.argumentsSource, ""),
    codexBin: readStringOr(o.codexBin, null),
    codexArgs: readStringOr(o.codexArgs, null),
    resolvedExecutable: readStringOr(o.resolvedExecutable, ""),
    wrapperKind: readStringOr(o.wrapperKind, ""),
    userArguments: readListOr(o.userArguments, (x) => readStringOr(x, ""), []),
    injectedArguments: readListOr(o.injectedArguments, (x) => readStringOr(x, ""), []),
    launchArguments: readListOr(o.launchArguments, (x) => readStringOr(x, ""), []),
    pathEnvUsed: readStringOr(o.pathEnvUsed, null),
    warnings: readListOr(o.warnings, (x) => readStringOr(x, ""), []),
    details: readStringOr(o.details, null),
    nextLaunchOnly: readBooleanOr(o.nextLaunchOnly, true),
  };
}
