/*
 * Maps the drag-and-drop payload and its position to their JSON keys, each schema being built once
 * on first use.
 */
#include "types/window_events.h"

using tolvex::types::DragDropPayload;
using tolvex::types::DragDropPosition;

const tolvex::types::RecordSchema& tolvex::types::RecordTraits<DragDropPosition>::schema() {
  static const RecordSchema schema =
      make_record_schema<DragDropPosition>("DragDropPosition", {field<&DragDropPosition::x>("x"), field<&DragDropPosition::y>("y")});
  return schema;
}

// Keep the fields in this order, since the header promises it to readers of the payload.
const tolvex::types::RecordSchema& tolvex::types::RecordTraits<DragDropPayload>::schema() {
  static const RecordSchema schema = make_record_schema<DragDropPayload>(
      "DragDropPayload", {field<&DragDropPayload::type>("type"), field<&DragDropPayload::position>("position"),
                          field<&DragDropPayload::paths>("paths")});
  return schema;
}
