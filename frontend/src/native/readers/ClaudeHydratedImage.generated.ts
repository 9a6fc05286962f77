// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { ClaudeHydratedImage } from "../commands.generated";
import { fieldsOf, readNumberOr, readStringOr } from "./fields.generated";
import { readClaudeDeferredImageLocator } from "./ClaudeDeferredImageLocator.generated";

export function readClaudeHydratedImage(value: unknown): ClaudeHydratedImage {
  const o = fieldsOf(value);
  return {
    locator: readClaudeDeferredImageLocator(o.locator),
    src: readStringOr(o.src, ""),
    mediaType: readStringOr(o.mediaType, ""),
    byteSize: readNumberOr(o.byteSize, 0),
  };
}
