// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { NoteCardPreviewAttachment } from "../commands.generated";
import { fieldsOf, readStringOr } from "./fields.generated";

export function readNoteCardPreviewAttachment(value: unknown): NoteCardPreviewAttachment {
  const o = fieldsOf(value);
  return {
    id: readStringOr(o.id, ""),
    fileName: readStringOr(o.fileName, ""),
    contentType: readStringOr(o.contentType, ""),
    absolutePath: readStringOr(o.absolutePath, ""),
  };
}
