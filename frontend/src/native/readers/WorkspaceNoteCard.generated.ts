// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { WorkspaceNoteCard } from "../commands.generated";
import { fieldsOf, readListOr, readNumberOr, readStringOr } from "./fields.generated";
import { readNoteCardAttachment } from "./NoteCardAttachment.generated";

export function readWorkspaceNoteCard(value: unknown): WorkspaceNoteCard {
  const o = fieldsOf(value);
  return {
    id: readStringOr(o.id, ""),
    workspaceId: readStringOr(o.workspaceId, ""),
    workspaceName: readStringOr(o.workspaceName, null),
    workspacePath: readStringOr(o.workspacePath, null),
    projectName: readStringOr(o.projectName, ""),
    title: readStringOr(o.title, ""),
    bodyMarkdown: readStringOr(o.bodyMarkdown, ""),
    plainTextExcerpt: readStringOr(o.plainTextExcerpt, ""),
    attachments: readListOr(o.attachments, (x) => readNoteCardAttachment(x), []),
    createdAt: readNumberOr(o.createdAt, 0),
    updatedAt: readNumberOr(o.updatedAt, 0),
    archivedAt: readNumberOr(o.archivedAt, null),
  };
}
