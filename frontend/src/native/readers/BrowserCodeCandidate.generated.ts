// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { BrowserCodeCandidate } from "../commands.generated";
import { fieldsOf, readStringOr } from "./fields.generated";

export function readBrowserCodeCandidate(value: unknown): BrowserCodeCandidate {
  const o = fieldsOf(value);
  return {
    candidateId: readStringOr(o.candidateId, ""),
    filePath: readStringOr(o.filePath, ""),
    symbolName: readStringOr(o.symbolName, null),
    reason: readStringOr(o.reason, ""),
    confidence: readStringOr(o.confidence, ""),
    matchedText: readStringOr(o.matchedText, null),
  };
}
