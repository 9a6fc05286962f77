// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { DragDropPosition } from "../commands.generated";
import { fieldsOf, readNumberOr } from "./fields.generated";

export function readDragDropPosition(value: unknown): DragDropPosition {
  const o = fieldsOf(value);
  return {
    x: readNumberOr(o.x, 0.0),
    y: readNumberOr(o.y, 0.0),
  };
}
