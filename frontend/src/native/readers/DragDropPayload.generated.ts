// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { DragDropPayload } from "../commands.generated";
import { fieldsOf, readListOr, readStringOr } from "./fields.generated";
import { readDragDropPosition } from "./DragDropPosition.generated";

export function readDragDropPayload(value: unknown): DragDropPayload {
  const o = fieldsOf(value);
  return {
    type: readStringOr(o.type, ""),
    position: readDragDropPosition(o.position),
    paths: readListOr(o.paths, (x) => readStringOr(x, ""), null),
  };
}
