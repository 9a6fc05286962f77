// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { ClaudeDeferredImage } from "../commands.generated";
import { fieldsOf, readNumberOr, readStringOr } from "./fields.generated";
import { readClaudeDeferredImageLocator } from "./ClaudeDeferredImageLocator.generated";

export function readClaudeDeferredImage(value: unknown): ClaudeDeferredImage {
  const o = fieldsOf(value);
  return {
    locator: readClaudeDeferredImageLocator(o.locator),
    mediaType: readStringOr(o.mediaType, ""),
    estimatedByteSize: readNumberOr(o.estimatedByteSize, 0),
    reason: readStringOr(o.reason, ""),
  };
}
