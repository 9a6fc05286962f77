// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { RendererHeartbeatRecord } from "../commands.generated";
import { fieldsOf, readNumberOr, readStringOr } from "./fields.generated";
import { readRendererHeartbeatPressureSnapshot } from "./RendererHeartbeatPressureSnapshot.generated";
import { readRendererHeartbeatSupportFlags } from "./RendererHeartbeatSupportFlags.generated";

export function readRendererHeartbeatRecord(value: unknown): RendererHeartbeatRecord {
  const o = fieldsOf(value);
  const out: RendererHeartbeatRecord = {
    appScope: readStringOr(o.appScope, ""),
    rendererId: readStringOr(o.rendererId, ""),
    sequence: readNumberOr(o.sequence, 0),
    sentAt: readNumberOr(o.sentAt, 0),
    receivedAt: readNumberOr(o.receivedAt, 0),
    platform: readStringOr(o.platform, ""),
    appVersion: readStringOr(o.appVersion, ""),
    visibilityState: readStringOr(o.visibilityState, ""),
    documentReadyState: readStringOr(o.documentReadyState, ""),
    support: readRendererHeartbeatSupportFlags(o.support),
    pressure: readRendererHeartbeatPressureSnapshot(o.pressure),
  };
  {
    const x = readStringOr(o.workspaceId, undefined);
    if (x !== undefined && x !== null) out.workspaceId = x;
  }
  {
    const x = readStringOr(o.threadId, undefined);
    if (x !== undefined && x !== null) out.threadId = x;
  }
  return out;
}
