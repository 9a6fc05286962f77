// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { CodexSessionLoaded } from "../commands.generated";
import { fieldsOf, readListOr, readStringOr } from "./fields.generated";

export function readCodexSessionLoaded(value: unknown): CodexSessionLoaded {
  const o = fieldsOf(value);
  return {
    entries: readListOr(o.entries, (x) => x, []),
    sessionId: readStringOr(o.sessionId, ""),
  };
}
