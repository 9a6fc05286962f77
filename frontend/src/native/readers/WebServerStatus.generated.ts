// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { WebServerStatus } from "../commands.generated";
import { fieldsOf, readBooleanOr, readListOr, readNumberOr, readStringOr } from "./fields.generated";

export function readWebServerStatus(value: unknown): WebServerStatus {
  const o = fieldsOf(value);
  const out: WebServerStatus = {
    running: readBooleanOr(o.running, false),
    webAccessToken: readStringOr(o.webAccessToken, null),
  };
  {
    const x = readListOr(o.addresses, (x) => readStringOr(x, ""), undefined);
    if (x !== undefined && x !== null) out.addresses = x;
  }
  {
    const x = readStringOr(o.lastError, undefined);
    if (x !== undefined && x !== null) out.lastError = x;
  }
  {
    const x = readStringOr(o.rpcEndpoint, undefined);
    if (x !== undefined && x !== null) out.rpcEndpoint = x;
  }
  {
    const x = readStringOr(o.tokenWarning, undefined);
    if (x !== undefined && x !== null) out.tokenWarning = x;
  }
  {
    const x = readNumberOr(o.webPort, undefined);
    if (x !== undefined && x !== null) out.webPort = x;
  }
  return out;
}
