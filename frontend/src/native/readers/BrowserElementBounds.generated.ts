// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { BrowserElementBounds } from "../commands.generated";
import { fieldsOf, readNumberOr } from "./fields.generated";

export function readBrowserElementBounds(value: unknown): BrowserElementBounds {
  const o = fieldsOf(value);
  return {
    x: readNumberOr(o.x, 0.0),
    y: readNumberOr(o.y, 0.0),
    width: readNumberOr(o.width, 0.0),
    height: readNumberOr(o.height, 0.0),
  };
}
