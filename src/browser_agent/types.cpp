/*
 * Maps the browser agent's records to their JSON keys and holds two small helpers, one that builds
 * diagnostics and one that checks a rectangle. Each schema() ties struct members to camelCase keys
 * through member pointers and marks which keys must be present. Each schema is a function-local
 * static, built once on first use and then shared by reference, so it must not depend on anything
 * that changes at run time. Records that contain other records rely on the schemas of those inner
 * types, so a key changed in one place shows up in every record that nests it. Schemas describe
 * shape; value checks such as bounds_valid are separate calls.
 */
#include "browser_agent/types.h"

#include <cmath>

namespace tolvex::browser_agent {

// Takes its strings by value and moves them into the record, so a caller can pass temporaries
// without an extra copy.
BrowserDiagnostic browser_diagnostic(std::string diagnostic_id, std::string kind, std::string severity,
                                     std::string message) {
  // redacted is set to true without looking at or changing the message, so any private text has to
  // be removed before the call.
  return BrowserDiagnostic{.diagnostic_id = std::move(diagnostic_id),
                           .kind = std::move(kind),
                           .severity = std::move(severity),
                           .message = std::move(message),
                           .source = "browser_agent",
                           .redacted = true};
}

// Position may be any finite number, negative ones included; the minimum applies to the size
// alone.
bool bounds_valid(const BrowserWebviewBounds& b) {
  // The finite checks matter for the size too: infinity would pass ">= 40" by itself. 40 by 40 is
  // accepted, 39.9 by 200 is not.
  return std::isfinite(b.x) && std::isfinite(b.y) && std::isfinite(b.width) && std::isfinite(b.height) &&
         b.width >= 40 && b.height >= 40;
}

}  // namespace tolvex::browser_agent

namespace tolvex::types {

using namespace tolvex::browser_agent;

// source is the one field that may be null, matching its std::optional member. The others are
// Required, so a diagnostic nested in a URL verdict has to carry them as well.
const RecordSchema& RecordTraits<BrowserDiagnostic>::schema() {
  using R = BrowserDiagnostic;
  // Each entry pairs a member with its outside name. Renaming the member is a local change, but
  // altering the quoted key changes the JSON that other code reads and writes.
  static const RecordSchema schema = make_record_schema<R>(
      "BrowserDiagnostic",
      {field<&R::diagnostic_id>("diagnosticId", Presence::Required), field<&R::kind>("kind", Presence::Required),
       field<&R::severity>("severity", Presence::Required), field<&R::message>("message", Presence::Required),
       field<&R::source>("source", Presence::Nullable), field<&R::redacted>("redacted", Presence::Required)});
  return schema;
}

// No key is marked Required, in contrast to the diagnostic above. The values a fresh settings
// object starts with are the member initializers in the header, not anything stated here.
const RecordSchema& RecordTraits<BrowserAgentSettings>::schema() {
  using R = BrowserAgentSettings;
  // platformWarningsAcknowledged is a map from string to bool, so its inner keys are data and are
  // not listed in the schema.
  static const RecordSchema schema = make_record_schema<R>(
      "BrowserAgentSettings",
      {field<&R::enabled>("enabled"), field<&R::prefer_for_ai_browser_operations>("preferForAiBrowserOperations"),
       field<&R::allow_read_only_snapshots>("allowReadOnlySnapshots"),
       field<&R::allow_navigation_actions>("allowNavigationActions"),
       field<&R::allow_element_actions>("allowElementActions"),
       field<&R::allow_form_submit_actions>("allowFormSubmitActions"),
       field<&R::allow_external_provider_fallback>("allowExternalProviderFallback"),
       field<&R::default_snapshot_budget_chars>("defaultSnapshotBudgetChars"),
       field<&R::evidence_retention_days>("evidenceRetentionDays"),
       field<&R::platform_warnings_acknowledged>("platformWarningsAcknowledged")});
  return schema;
}

// The platform, runtime and capability states are enums; their text comes from the EnumTraits name
// tables in the header, so a spelling is changed there and not here.
const RecordSchema& RecordTraits<BrowserPlatformCapability>::schema() {
  using R = BrowserPlatformCapability;
  static const RecordSchema schema = make_record_schema<R>(
      "BrowserPlatformCapability",
      {field<&R::platform>("platform"), field<&R::webview_runtime>("webviewRuntime"),
       field<&R::browser_dock>("browserDock"), field<&R::snapshot_capture>("snapshotCapture"),
       field<&R::screenshot_capture>("screenshotCapture"), field<&R::navigation_actions>("navigationActions"),
       field<&R::element_actions>("elementActions"), field<&R::form_submit_actions>("formSubmitActions"),
       field<&R::diagnostics_capture>("diagnosticsCapture"), field<&R::unsupported_reasons>("unsupportedReasons"),
       field<&R::degraded_reasons>("degradedReasons")});
  return schema;
}

// normalizedUrl, blockedReason and diagnostic are optional members. A reader has to look at
// allowed as well as normalizedUrl, as open_browser_toolbar_url does before it navigates.
const RecordSchema& RecordTraits<BrowserUrlValidationResult>::schema() {
  using R = BrowserUrlValidationResult;
  // diagnostic nests a whole BrowserDiagnostic, so its keys follow that record's schema.
  static const RecordSchema schema = make_record_schema<R>(
      "BrowserUrlValidationResult",
      {field<&R::raw_url>("rawUrl"), field<&R::normalized_url>("normalizedUrl"), field<&R::allowed>("allowed"),
       field<&R::blocked_reason>("blockedReason"), field<&R::diagnostic>("diagnostic"),
       field<&R::workspace_local_allowed>("workspaceLocalAllowed")});
  return schema;
}

// The entries follow the member order of the struct, which is also the order the keys are written
// in; a new member should be added at the same place in both.
const RecordSchema& RecordTraits<BrowserSession>::schema() {
  using R = BrowserSession;
  // platformCapability is a nested object, so each session carries its own copy of the capability
  // record. closedAt is the one time that can be absent; the other three are plain numbers that
  // start at 0.
  static const RecordSchema schema = make_record_schema<R>(
      "BrowserSession",
      {field<&R::browser_session_id>("browserSessionId"), field<&R::workspace_id>("workspaceId"),
       field<&R::label>("label"), field<&R::url>("url"), field<&R::normalized_url>("normalizedUrl"),
       field<&R::origin>("origin"), field<&R::title>("title"), field<&R::favicon_ref>("faviconRef"),
       field<&R::status>("status"), field<&R::feature_phase>("featurePhase"),
       field<&R::platform_capability>("platformCapability"), field<&R::linked_thread_id>("linkedThreadId"),
       field<&R::linked_task_run_id>("linkedTaskRunId"),
       field<&R::linked_orchestration_task_id>("linkedOrchestrationTaskId"),
       field<&R::last_snapshot_id>("lastSnapshotId"), field<&R::last_action_id>("lastActionId"),
       field<&R::error_code>("errorCode"), field<&R::diagnostic_message>("diagnosticMessage"),
       field<&R::created_at>("createdAt"), field<&R::updated_at>("updatedAt"),
       field<&R::last_activated_at>("lastActivatedAt"), field<&R::closed_at>("closedAt")});
  return schema;
}

// All three keys are Required, since the struct has no other default for them than an empty
// string. This guards decoding from JSON; the toolbar fills the struct directly in C++ and does
// not pass through this schema.
const RecordSchema& RecordTraits<CreateBrowserSessionRequest>::schema() {
  using R = CreateBrowserSessionRequest;
  static const RecordSchema schema = make_record_schema<R>(
      "CreateBrowserSessionRequest",
      {field<&R::workspace_id>("workspaceId", Presence::Required), field<&R::url>("url", Presence::Required),
       field<&R::owner_surface>("ownerSurface", Presence::Required)});
  return schema;
}

// Only the session id is Required. The remaining members are std::optional, so a key that was left
// out can be told apart from one holding an empty string.
const RecordSchema& RecordTraits<UpdateBrowserSessionRequest>::schema() {
  using R = UpdateBrowserSessionRequest;
  static const RecordSchema schema = make_record_schema<R>(
      "UpdateBrowserSessionRequest",
      {field<&R::browser_session_id>("browserSessionId", Presence::Required),
       field<&R::workspace_id>("workspaceId"), field<&R::status>("status"), field<&R::title>("title"),
       field<&R::url>("url"), field<&R::last_snapshot_id>("lastSnapshotId"),
       field<&R::last_action_id>("lastActionId"), field<&R::error_code>("errorCode"),
       field<&R::diagnostic_message>("diagnosticMessage")});
  return schema;
}

// Removed sessions are listed by id, while the retained ones are reported as a number.
const RecordSchema& RecordTraits<BrowserSessionCleanupResult>::schema() {
  using R = BrowserSessionCleanupResult;
  static const RecordSchema schema = make_record_schema<R>(
      "BrowserSessionCleanupResult", {field<&R::removed_session_ids>("removedSessionIds"),
                                      field<&R::retained_session_count>("retainedSessionCount")});
  return schema;
}

// fallbackReason is optional while fallbackUsed is a plain bool, so a reader can test the flag
// without handling null.
const RecordSchema& RecordTraits<BrowserProviderRouteDecision>::schema() {
  using R = BrowserProviderRouteDecision;
  static const RecordSchema schema = make_record_schema<R>(
      "BrowserProviderRouteDecision",
      {field<&R::requested_capability>("requestedCapability"), field<&R::selected_provider>("selectedProvider"),
       field<&R::reason>("reason"), field<&R::user_override>("userOverride"),
       field<&R::fallback_used>("fallbackUsed"), field<&R::fallback_reason>("fallbackReason")});
  return schema;
}

// Three of the four entries are nested records: settings, platform capability and provider
// preference. A change to any of their schemas changes this one's JSON as well.
const RecordSchema& RecordTraits<BrowserAgentStatus>::schema() {
  using R = BrowserAgentStatus;
  static const RecordSchema schema = make_record_schema<R>(
      "BrowserAgentStatus",
      {field<&R::settings>("settings"), field<&R::feature_phase>("featurePhase"),
       field<&R::platform_capability>("platformCapability"), field<&R::provider_preference>("providerPreference")});
  return schema;
}

// All four numbers are Required, so a left-out width is not quietly taken as the member default of
// 0. Range is not checked here; that is the job of bounds_valid.
const RecordSchema& RecordTraits<BrowserWebviewBounds>::schema() {
  using R = BrowserWebviewBounds;
  static const RecordSchema schema = make_record_schema<R>(
      "BrowserWebviewBounds",
      {field<&R::x>("x", Presence::Required), field<&R::y>("y", Presence::Required),
       field<&R::width>("width", Presence::Required), field<&R::height>("height", Presence::Required)});
  return schema;
}

// Both keys are Required, and the nested bounds bring their own four Required numbers with them.
const RecordSchema& RecordTraits<BrowserWebviewMountRequest>::schema() {
  using R = BrowserWebviewMountRequest;
  static const RecordSchema schema = make_record_schema<R>(
      "BrowserWebviewMountRequest", {field<&R::browser_session_id>("browserSessionId", Presence::Required),
                                     field<&R::bounds>("bounds", Presence::Required)});
  return schema;
}

// redactionApplied is Required because its default of false would otherwise stand in for a missing
// answer. The two lists can be left out.
const RecordSchema& RecordTraits<BrowserPrivacyReport>::schema() {
  using R = BrowserPrivacyReport;
  static const RecordSchema schema = make_record_schema<R>(
      "BrowserPrivacyReport", {field<&R::redaction_applied>("redactionApplied", Presence::Required),
                               field<&R::redacted_kinds>("redactedKinds"), field<&R::omitted_kinds>("omittedKinds")});
  return schema;
}

}  // namespace tolvex::types
