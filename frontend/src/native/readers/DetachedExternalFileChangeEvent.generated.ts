// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { DetachedExternalFileChangeEvent } from "../commands.generated";
import { fieldsOf, readNumberOr, readStringOr } from "./fields.generated";

export function readDetachedExternalFileChangeEvent(value: unknown): DetachedExternalFileChangeEvent {
  const o = fieldsOf(value);
  return {
    workspaceId: readStringOr(o.workspaceId, ""),
    normalizedPath: readStringOr(o.normalizedPath, ""),
    mtimeMs: readNumberOr(o.mtimeMs, null),
    size: readNumberOr(o.size, null),
    detectedAtMs: readNumberOr(o.detectedAtMs, 0),
    source: readStringOr(o.source, ""),
    eventKind: readStringOr(o.eventKind, ""),
    platform: readStringOr(o.platform, ""),
    fallbackReason: readStringOr(o.fallbackReason, null),
  };
}
