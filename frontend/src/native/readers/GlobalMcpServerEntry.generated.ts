// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { GlobalMcpServerEntry } from "../commands.generated";
import { fieldsOf, readBooleanOr, readNumberOr, readStringOr } from "./fields.generated";

export function readGlobalMcpServerEntry(value: unknown): GlobalMcpServerEntry {
  const o = fieldsOf(value);
  return {
    name: readStringOr(o.name, ""),
    enabled: readBooleanOr(o.enabled, true),
    transport: readStringOr(o.transport, null),
    command: readStringOr(o.command, null),
    url: readStringOr(o.url, null),
    argsCount: readNumberOr(o.argsCount, 0),
    source: readStringOr(o.source, ""),
  };
}
