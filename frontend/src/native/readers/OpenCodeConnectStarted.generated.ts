// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { OpenCodeConnectStarted } from "../commands.generated";
import { fieldsOf, readBooleanOr, readStringOr } from "./fields.generated";

export function readOpenCodeConnectStarted(value: unknown): OpenCodeConnectStarted {
  const o = fieldsOf(value);
  return {
    command: readStringOr(o.command, ""),
    providerId: readStringOr(o.providerId, null),
    started: readBooleanOr(o.started, true),
  };
}
