/*
 * Defines how each snapshot record maps to named keys, one schema() per type declared in
 * snapshot.h. A schema pairs member pointers with camelCase key strings and, in most records, a
 * presence mark. Each is a function-local static, built on the first call and then shared by
 * reference, so schemas do not depend on initialization order between source files. Member
 * pointers are checked by the compiler but the key strings are not: renaming a member breaks the
 * build here, while a changed key silently changes the data format.
 */
#include "browser_agent/snapshot.h"

namespace tolvex::types {

using namespace tolvex::browser_agent;

namespace {
// Short names for the two presence marks. In the records that use them, plain members are marked
// required and std::optional members nullable, while lists take no mark and get the default of
// field(). A member that changes to or from std::optional needs its mark changed too.
constexpr Presence kReq = Presence::Required;
constexpr Presence kOpt = Presence::Nullable;
}  // namespace

// All four numbers are required, so bounds are given whole or not at all; the records that hold
// them mark the entire box nullable instead.
const RecordSchema& RecordTraits<BrowserElementBounds>::schema() {
  using R = BrowserElementBounds;
  static const RecordSchema schema = make_record_schema<R>(
      "BrowserElementBounds", {field<&R::x>("x", kReq), field<&R::y>("y", kReq), field<&R::width>("width", kReq),
                               field<&R::height>("height", kReq)});
  return schema;
}

// Only the level can be null, for text that has none. A node without a level still has the key, as
// "level": null, beside its targetId, role, text and truncated.
const RecordSchema& RecordTraits<BrowserTextNode>::schema() {
  using R = BrowserTextNode;
  static const RecordSchema schema = make_record_schema<R>(
      "BrowserTextNode", {field<&R::target_id>("targetId", kReq), field<&R::role>("role", kReq),
                          field<&R::level>("level", kOpt), field<&R::text>("text", kReq),
                          field<&R::truncated>("truncated", kReq)});
  return schema;
}

// Serves links, buttons, form fields and submit targets alike. Details that fit only some of them,
// such as href or placeholder, are nullable, while the three flags are required so that false is
// stated and not implied.
const RecordSchema& RecordTraits<BrowserActionTarget>::schema() {
  using R = BrowserActionTarget;
  static const RecordSchema schema = make_record_schema<R>(
      "BrowserActionTarget",
      {field<&R::target_id>("targetId", kReq), field<&R::kind>("kind", kReq), field<&R::label>("label", kReq),
       field<&R::accessible_name>("accessibleName", kOpt), field<&R::text>("text", kOpt),
       field<&R::href>("href", kOpt), field<&R::placeholder>("placeholder", kOpt),
       field<&R::value_preview>("valuePreview", kOpt), field<&R::disabled>("disabled", kReq),
       field<&R::visible>("visible", kReq), field<&R::sensitive>("sensitive", kReq),
       field<&R::bounds>("bounds", kOpt)});
  return schema;
}

// The fields and submitTargets lists hold BrowserActionTarget records, so a change to that schema
// shows up inside each form as well. An empty list and a null method are different things: the
// first is a list with no entries, the second an absent value.
const RecordSchema& RecordTraits<BrowserFormSummary>::schema() {
  using R = BrowserFormSummary;
  static const RecordSchema schema = make_record_schema<R>(
      "BrowserFormSummary",
      {field<&R::form_id>("formId", kReq), field<&R::label>("label", kReq), field<&R::method>("method", kOpt),
       field<&R::action_origin>("actionOrigin", kOpt), field<&R::fields>("fields"),
       field<&R::submit_targets>("submitTargets"), field<&R::sensitive>("sensitive", kReq)});
  return schema;
}

// Identified by targetId, as text nodes and action targets are; only the preview may be null.
const RecordSchema& RecordTraits<BrowserLandmark>::schema() {
  using R = BrowserLandmark;
  static const RecordSchema schema = make_record_schema<R>(
      "BrowserLandmark", {field<&R::target_id>("targetId", kReq), field<&R::role>("role", kReq),
                          field<&R::label>("label", kReq), field<&R::text_preview>("textPreview", kOpt)});
  return schema;
}

// Close to BrowserActionTarget but not interchangeable with it: the id key is landmarkId and the
// flag is enabled, where the action target has disabled. Copying between the two means inverting
// that flag.
const RecordSchema& RecordTraits<BrowserElementLandmark>::schema() {
  using R = BrowserElementLandmark;
  static const RecordSchema schema = make_record_schema<R>(
      "BrowserElementLandmark",
      {field<&R::landmark_id>("landmarkId", kReq), field<&R::role>("role", kReq), field<&R::label>("label", kReq),
       field<&R::text_preview>("textPreview", kOpt), field<&R::selector_hint>("selectorHint", kOpt),
       field<&R::href>("href", kOpt), field<&R::placeholder>("placeholder", kOpt),
       field<&R::enabled>("enabled", kReq), field<&R::visible>("visible", kReq),
       field<&R::sensitive>("sensitive", kReq), field<&R::bounds>("bounds", kOpt)});
  return schema;
}

// The page marks this whole record nullable, so within it text, source, score and truncated can
// all be required.
const RecordSchema& RecordTraits<BrowserPrimaryContent>::schema() {
  using R = BrowserPrimaryContent;
  static const RecordSchema schema = make_record_schema<R>(
      "BrowserPrimaryContent", {field<&R::text>("text", kReq), field<&R::source>("source", kReq),
                                field<&R::score>("score", kReq), field<&R::truncated>("truncated", kReq)});
  return schema;
}

// Unlike the two landmark records, the preview is required here: a region without text gives an
// empty string, not null.
const RecordSchema& RecordTraits<BrowserContentRegion>::schema() {
  using R = BrowserContentRegion;
  static const RecordSchema schema = make_record_schema<R>(
      "BrowserContentRegion", {field<&R::region_id>("regionId", kReq), field<&R::role>("role", kReq),
                               field<&R::label>("label", kReq), field<&R::text_preview>("textPreview", kReq),
                               field<&R::truncated>("truncated", kReq)});
  return schema;
}

// Has the score of the primary content but its own blockId and role, since a page holds a list of
// these and only one primary content.
const RecordSchema& RecordTraits<BrowserReadableBlock>::schema() {
  using R = BrowserReadableBlock;
  static const RecordSchema schema = make_record_schema<R>(
      "BrowserReadableBlock", {field<&R::block_id>("blockId", kReq), field<&R::role>("role", kReq),
                               field<&R::text>("text", kReq), field<&R::score>("score", kReq),
                               field<&R::truncated>("truncated", kReq)});
  return schema;
}

// Severity and kind are plain strings in the record, so the schema itself does not limit them to a
// set of names.
const RecordSchema& RecordTraits<BrowserNoiseDiagnostic>::schema() {
  using R = BrowserNoiseDiagnostic;
  static const RecordSchema schema = make_record_schema<R>(
      "BrowserNoiseDiagnostic", {field<&R::diagnostic_id>("diagnosticId", kReq), field<&R::kind>("kind", kReq),
                                 field<&R::severity>("severity", kReq), field<&R::message>("message", kReq),
                                 field<&R::score>("score", kReq)});
  return schema;
}

// Describes an image or similar item by text and origin only; no pixel data is part of the record.
// The three descriptive texts may be null, the label may not.
const RecordSchema& RecordTraits<BrowserVisualEvidence>::schema() {
  using R = BrowserVisualEvidence;
  static const RecordSchema schema = make_record_schema<R>(
      "BrowserVisualEvidence",
      {field<&R::evidence_id>("evidenceId", kReq), field<&R::kind>("kind", kReq), field<&R::label>("label", kReq),
       field<&R::alt_text>("altText", kOpt), field<&R::src_origin>("srcOrigin", kOpt),
       field<&R::nearby_text>("nearbyText", kOpt), field<&R::visible>("visible", kReq),
       field<&R::sensitive>("sensitive", kReq)});
  return schema;
}

// Each measure is nullable on its own, so a partly known viewport can be given: a width of 800
// with an unknown scrollY has 800 and null, not 800 and 0.
const RecordSchema& RecordTraits<BrowserViewportState>::schema() {
  using R = BrowserViewportState;
  static const RecordSchema schema = make_record_schema<R>(
      "BrowserViewportState",
      {field<&R::width>("width", kOpt), field<&R::height>("height", kOpt), field<&R::scroll_x>("scrollX", kOpt),
       field<&R::scroll_y>("scrollY", kOpt), field<&R::scroll_height>("scrollHeight", kOpt),
       field<&R::scroll_width>("scrollWidth", kOpt), field<&R::device_pixel_ratio>("devicePixelRatio", kOpt)});
  return schema;
}

// The widest record, made of most of the element schemas above. The lists carry no presence mark;
// the single values do, with primaryContent, selectedText and languageHint nullable. The
// textTruncated flag concerns the page's text and is separate from the truncated flags inside the
// nested records.
const RecordSchema& RecordTraits<BrowserContextSnapshotPage>::schema() {
  using R = BrowserContextSnapshotPage;
  static const RecordSchema schema = make_record_schema<R>(
      "BrowserContextSnapshotPage",
      {field<&R::visible_text>("visibleText", kReq), field<&R::page_type>("pageType", kReq),
       field<&R::primary_content>("primaryContent", kOpt), field<&R::readable_blocks>("readableBlocks"),
       field<&R::noise_diagnostics>("noiseDiagnostics"), field<&R::visual_evidence>("visualEvidence"),
       field<&R::text_truncated>("textTruncated", kReq), field<&R::headings>("headings"),
       field<&R::landmarks>("landmarks"), field<&R::element_landmarks>("elementLandmarks"),
       field<&R::content_regions>("contentRegions"), field<&R::links>("links"), field<&R::buttons>("buttons"),
       field<&R::forms>("forms"), field<&R::selected_text>("selectedText", kOpt),
       field<&R::language_hint>("languageHint", kOpt)});
  return schema;
}

// Both url and normalizedUrl are required, so neither stands in for the other when they are equal.
// Origin and title may be null.
const RecordSchema& RecordTraits<BrowserSnapshotSource>::schema() {
  using R = BrowserSnapshotSource;
  static const RecordSchema schema = make_record_schema<R>(
      "BrowserSnapshotSource",
      {field<&R::url>("url", kReq), field<&R::normalized_url>("normalizedUrl", kReq),
       field<&R::origin>("origin", kOpt), field<&R::title>("title", kOpt), field<&R::tab_label>("tabLabel", kReq),
       field<&R::capture_reason>("captureReason", kReq),
       field<&R::workspace_local_allowed>("workspaceLocalAllowed", kReq)});
  return schema;
}

// Limits and outcome travel together: the limit keys are required, and truncated with
// omittedElementCount tells what was left out. The token estimate alone may be null, which differs
// from an estimate of 0.
const RecordSchema& RecordTraits<BrowserSnapshotBudget>::schema() {
  using R = BrowserSnapshotBudget;
  static const RecordSchema schema = make_record_schema<R>(
      "BrowserSnapshotBudget",
      {field<&R::char_limit>("charLimit", kReq), field<&R::visible_text_limit>("visibleTextLimit", kReq),
       field<&R::element_limit>("elementLimit", kReq), field<&R::form_field_limit>("formFieldLimit", kReq),
       field<&R::diagnostic_limit>("diagnosticLimit", kReq), field<&R::token_estimate>("tokenEstimate", kOpt),
       field<&R::truncated>("truncated", kReq), field<&R::omitted_element_count>("omittedElementCount", kReq)});
  return schema;
}

// The three request counts are required, while the slow count and the main document's status may
// be null when unknown. A null slowRequestCount is therefore not the same as 0.
const RecordSchema& RecordTraits<BrowserNetworkSummary>::schema() {
  using R = BrowserNetworkSummary;
  static const RecordSchema schema = make_record_schema<R>(
      "BrowserNetworkSummary",
      {field<&R::request_count>("requestCount", kReq), field<&R::failed_request_count>("failedRequestCount", kReq),
       field<&R::blocked_request_count>("blockedRequestCount", kReq),
       field<&R::main_document_status>("mainDocumentStatus", kOpt),
       field<&R::slow_request_count>("slowRequestCount", kOpt), field<&R::redacted>("redacted", kReq)});
  return schema;
}

// Console messages and capture warnings are separate lists of the same diagnostic type; only their
// key tells them apart. Network may be null as a whole.
const RecordSchema& RecordTraits<BrowserContextSnapshotDiagnostics>::schema() {
  using R = BrowserContextSnapshotDiagnostics;
  static const RecordSchema schema = make_record_schema<R>(
      "BrowserContextSnapshotDiagnostics", {field<&R::console>("console"), field<&R::network>("network", kOpt),
                                            field<&R::capture_warnings>("captureWarnings")});
  return schema;
}

// Both references are nullable, so a snapshot without evidence still has this record, with two
// nulls in it.
const RecordSchema& RecordTraits<BrowserContextSnapshotEvidence>::schema() {
  using R = BrowserContextSnapshotEvidence;
  static const RecordSchema schema = make_record_schema<R>(
      "BrowserContextSnapshotEvidence",
      {field<&R::screenshot_ref>("screenshotRef", kOpt), field<&R::html_excerpt_ref>("htmlExcerptRef", kOpt)});
  return schema;
}

// Path, reason and confidence are required for a candidate; the symbol and the matched text may be
// missing, as for a match on the file alone.
const RecordSchema& RecordTraits<BrowserCodeCandidate>::schema() {
  using R = BrowserCodeCandidate;
  static const RecordSchema schema = make_record_schema<R>(
      "BrowserCodeCandidate",
      {field<&R::candidate_id>("candidateId", kReq), field<&R::file_path>("filePath", kReq),
       field<&R::symbol_name>("symbolName", kOpt), field<&R::reason>("reason", kReq),
       field<&R::confidence>("confidence", kReq), field<&R::matched_text>("matchedText", kOpt)});
  return schema;
}

// The outermost record of a capture. Every nested record is required, so "no viewport" is shown by
// nulls inside viewport and not by a null viewport. The three ids tie the snapshot to its session
// and workspace.
const RecordSchema& RecordTraits<BrowserContextSnapshot>::schema() {
  using R = BrowserContextSnapshot;
  static const RecordSchema schema = make_record_schema<R>(
      "BrowserContextSnapshot",
      {field<&R::snapshot_id>("snapshotId", kReq), field<&R::browser_session_id>("browserSessionId", kReq),
       field<&R::workspace_id>("workspaceId", kReq), field<&R::captured_at>("capturedAt", kReq),
       field<&R::freshness>("freshness", kReq), field<&R::source>("source", kReq),
       field<&R::viewport>("viewport", kReq), field<&R::page>("page", kReq),
       field<&R::code_candidates>("codeCandidates"), field<&R::diagnostics>("diagnostics", kReq),
       field<&R::evidence>("evidence", kReq), field<&R::omitted_capabilities>("omittedCapabilities"),
       field<&R::privacy>("privacy", kReq), field<&R::budget>("budget", kReq),
       field<&R::availability>("availability", kReq)});
  return schema;
}

// No field carries a presence mark here, unlike in the snapshot records: the input side leaves
// each key to the default of field(). Keys must match what the capture script sends, letter for
// letter, so rename them on both sides together.
const RecordSchema& RecordTraits<BrowserRawCapture>::schema() {
  using R = BrowserRawCapture;
  static const RecordSchema schema = make_record_schema<R>(
      "BrowserRawCapture",
      {field<&R::title>("title"), field<&R::url>("url"), field<&R::selected_text>("selectedText"),
       field<&R::viewport>("viewport"), field<&R::visible_text>("visibleText"), field<&R::headings>("headings"),
       field<&R::links>("links"), field<&R::buttons>("buttons"), field<&R::forms>("forms"),
       field<&R::content_regions>("contentRegions"), field<&R::page_type>("pageType"),
       field<&R::primary_content>("primaryContent"), field<&R::readable_blocks>("readableBlocks"),
       field<&R::visual_evidence>("visualEvidence"), field<&R::noise_diagnostics>("noiseDiagnostics"),
       field<&R::omitted_capabilities>("omittedCapabilities"), field<&R::language_hint>("languageHint")});
  return schema;
}

// Copies the snapshot's ids, page URL and title beside its own evidenceId, so a record can be
// listed without the snapshot. As in the raw capture, presence is left to the default.
const RecordSchema& RecordTraits<BrowserEvidenceRecord>::schema() {
  using R = BrowserEvidenceRecord;
  static const RecordSchema schema = make_record_schema<R>(
      "BrowserEvidenceRecord",
      {field<&R::evidence_id>("evidenceId"), field<&R::browser_session_id>("browserSessionId"),
       field<&R::snapshot_id>("snapshotId"), field<&R::workspace_id>("workspaceId"), field<&R::url>("url"),
       field<&R::title>("title"), field<&R::captured_at>("capturedAt"), field<&R::expires_at>("expiresAt"),
       field<&R::state>("state"), field<&R::summary>("summary"), field<&R::privacy>("privacy"),
       field<&R::freshness>("freshness"), field<&R::diagnostics>("diagnostics"),
       field<&R::code_candidates>("codeCandidates")});
  return schema;
}

// Gives the ids that were removed but only a count of those that stay, the same shape as the
// session clean-up result.
const RecordSchema& RecordTraits<BrowserEvidenceCleanupResult>::schema() {
  using R = BrowserEvidenceCleanupResult;
  static const RecordSchema schema = make_record_schema<R>(
      "BrowserEvidenceCleanupResult", {field<&R::removed_evidence_ids>("removedEvidenceIds"),
                                       field<&R::retained_evidence_count>("retainedEvidenceCount")});
  return schema;
}

}  // namespace tolvex::types
