// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { WorkspaceNoteCardSummary } from "../commands.generated";
import { fieldsOf, readBooleanOr, readListOr, readNumberOr, readStringOr } from "./fields.generated";
import { readNoteCardPreviewAttachment } from "./NoteCardPreviewAttachment.generated";

export function readWorkspaceNoteCardSummary(value: unknown): WorkspaceNoteCardSummary {
  const o = fieldsOf(value);
  return {
    id: readStringOr(o.id, ""),
    title: readStringOr(o.title, ""),
    plainTextExcerpt: readStringOr(o.plainTextExcerpt, ""),
    bodyMarkdown: readStringOr(o.bodyMarkdown, ""),
    updatedAt: readNumberOr(o.updatedAt, 0),
    createdAt: readNumberOr(o.createdAt, 0),
    archivedAt: readNumberOr(o.archivedAt, null),
    archived: readBooleanOr(o.archived, false),
    imageCount: readNumberOr(o.imageCount, 0),
    previewAttachments: readListOr(o.previewAttachments, (x) => readNoteCardPreviewAttachment(x), []),
  };
}
