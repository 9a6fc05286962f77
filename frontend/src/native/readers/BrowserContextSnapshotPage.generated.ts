// Generated from the native command bindings by tools/frontend_types.cpp; do not edit.
import type { BrowserContextSnapshotPage, BrowserPageType } from "../commands.generated";
import { fieldsOf, isFields, readBooleanOr, readListOr, readStringOr } from "./fields.generated";
import { readBrowserActionTarget } from "./BrowserActionTarget.generated";
import { readBrowserContentRegion } from "./BrowserContentRegion.generated";
import { readBrowserElementLandmark } from "./BrowserElementLandmark.generated";
import { readBrowserFormSummary } from "./BrowserFormSummary.generated";
import { readBrowserLandmark } from "./BrowserLandmark.generated";
import { readBrowserNoiseDiagnostic } from "./BrowserNoiseDiagnostic.generated";
import { readBrowserPrimaryContent } from "./BrowserPrimaryContent.generated";
import { readBrowserReadableBlock } from "./BrowserReadableBlock.generated";
import { readBrowserTextNode } from "./BrowserTextNode.generated";
import { readBrowserVisualEvidence } from "./BrowserVisualEvidence.generated";

const browserPageTypeValues: ReadonlySet<unknown> = new Set(["article", "issue", "docs", "form", "dashboard", "spa", "unknown"]);

export function readBrowserContextSnapshotPage(value: unknown): BrowserContextSnapshotPage {
  const o = fieldsOf(value);
  return {
    visibleText: readStringOr(o.visibleText, ""),
    pageType: (browserPageTypeValues.has(o.pageType) ? (o.pageType as BrowserPageType) : "unknown"),
    primaryContent: (isFields(o.primaryContent) ? readBrowserPrimaryContent(o.primaryContent) : null),
    readableBlocks: readListOr(o.readableBlocks, (x) => readBrowserReadableBlock(x), []),
    noiseDiagnostics: readListOr(o.noiseDiagnostics, (x) => readBrowserNoiseDiagnostic(x), []),
    visualEvidence: readListOr(o.visualEvidence, (x) => readBrowserVisualEvidence(x), []),
    textTruncated: readBooleanOr(o.textTruncated, false),
    headings: readListOr(o.headings, (x) => readBrowserTextNode(x), []),
    landmarks: readListOr(o.landmarks, (x) => readBrowserLandmark(x), []),
    elementLandmarks: readListOr(o.elementLandmarks, (x) => readBrowserElementLandmark(x), []),
    contentRegions: readListOr(o.contentRegions, (x) => readBrowserContentRegion(x), []),
    links: readListOr(o.links, (x) => readBrowserActionTarget(x), []),
    buttons: readListOr(o.buttons, (x) => readBrowserActionTarget(x), []),
    forms: readListOr(o.forms, (x) => readBrowserFormSummary(x), []),
    selectedText: readStringOr(o.selectedText, null),
    languageHint: readStringOr(o.languageHint, null),
  };
}
