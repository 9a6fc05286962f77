// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { BrowserViewportState } from "../commands.generated";
import { fieldsOf, readNumberOr } from "./fields.generated";

export function readBrowserViewportState(value: unknown): BrowserViewportState {
  const o = fieldsOf(value);
  return {
    width: readNumberOr(o.width, null),
    height: readNumberOr(o.height, null),
    scrollX: readNumberOr(o.scrollX, null),
    scrollY: readNumberOr(o.scrollY, null),
    scrollHeight: readNumberOr(o.scrollHeight, null),
    scrollWidth: readNumberOr(o.scrollWidth, null),
    devicePixelRatio: readNumberOr(o.devicePixelRatio, null),
  };
}
