// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { NoteCardAttachment } from "../commands.generated";
import { fieldsOf, readNumberOr, readStringOr } from "./fields.generated";

export function readNoteCardAttachment(value: unknown): NoteCardAttachment {
  const o = fieldsOf(value);
  return {
    id: readStringOr(o.id, ""),
    fileName: readStringOr(o.fileName, ""),
    contentType: readStringOr(o.contentType, ""),
    relativePath: readStringOr(o.relativePath, ""),
    absolutePath: readStringOr(o.absolutePath, ""),
    sizeBytes: readNumberOr(o.sizeBytes, 0),
  };
}
