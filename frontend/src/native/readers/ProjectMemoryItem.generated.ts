// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { ProjectMemoryItem } from "../commands.generated";
import { fieldsOf, readListOr, readNumberOr, readStringOr } from "./fields.generated";

export function readProjectMemoryItem(value: unknown): ProjectMemoryItem {
  const o = fieldsOf(value);
  return {
    id: readStringOr(o.id, ""),
    workspaceId: readStringOr(o.workspaceId, ""),
    schemaVersion: readNumberOr(o.schemaVersion, null),
    recordKind: readStringOr(o.recordKind, null),
    kind: readStringOr(o.kind, ""),
    title: readStringOr(o.title, ""),
    summary: readStringOr(o.summary, ""),
    detail: readStringOr(o.detail, null),
    rawText: readStringOr(o.rawText, null),
    cleanText: readStringOr(o.cleanText, ""),
    tags: readListOr(o.tags, (x) => readStringOr(x, ""), []),
    importance: readStringOr(o.importance, ""),
    threadId: readStringOr(o.threadId, null),
    turnId: readStringOr(o.turnId, null),
    messageId: readStringOr(o.messageId, null),
    assistantMessageId: readStringOr(o.assistantMessageId, null),
    userInput: readStringOr(o.userInput, null),
    assistantResponse: readStringOr(o.assistantResponse, null),
    assistantThinkingSummary: readStringOr(o.assistantThinkingSummary, null),
    reviewState: readStringOr(o.reviewState, null),
    source: readStringOr(o.source, ""),
    fingerprint: readStringOr(o.fingerprint, ""),
    createdAt: readNumberOr(o.createdAt, 0),
    updatedAt: readNumberOr(o.updatedAt, 0),
    deletedAt: readNumberOr(o.deletedAt, null),
    workspaceName: readStringOr(o.workspaceName, null),
    workspacePath: readStringOr(o.workspacePath, null),
    engine: readStringOr(o.engine, null),
  };
}
