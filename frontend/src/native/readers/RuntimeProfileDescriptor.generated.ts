// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { RuntimeProfileDescriptor } from "../commands.generated";
import { fieldsOf, readStringOr } from "./fields.generated";

export function readRuntimeProfileDescriptor(value: unknown): RuntimeProfileDescriptor {
  const o = fieldsOf(value);
  return {
    id: readStringOr(o.id, ""),
    defaultCommand: readStringOr(o.defaultCommand, ""),
    detectedStack: readStringOr(o.detectedStack, ""),
  };
}
