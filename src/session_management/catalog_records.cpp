/*
 * Describes the ten listing records to the record layer: for each type, a table pairs a member
 * pointer with its camelCase key and, where named, its presence and emit marks. Each schema()
 * builds its table on the first call, keeps it in a function-local static and returns a reference
 * to that same object from then on. The tables stand apart from the structs, so a member added in
 * the header compiles without an entry here but stays out of the schema. Nested records, such as
 * the entries in a page, have tables of their own.
 */
#include "session_management/catalog_records.h"

using namespace tolvex::types;
namespace sm = tolvex::session_management;

// Written without template <> because it defines a member of a RecordTraits specialization already
// declared through the header; the same goes for the definitions below. Without the
// TOLVEX_DECLARE_RECORD line for a type, its definition here would not compile.
const RecordSchema& RecordTraits<sm::WorkspaceSessionCatalogDiagnostic>::schema() {
  using R = sm::WorkspaceSessionCatalogDiagnostic;
  // A local static is initialized once, when control first reaches it, and concurrent first
  // callers wait for that to finish. The table is therefore ready even when another file's static
  // initializer asks for it, which a table at namespace scope could not promise.
  static const RecordSchema schema = make_record_schema<R>("WorkspaceSessionCatalogDiagnostic", {
      field<&R::engine>("engine", Presence::Required),
      field<&R::code>("code", Presence::Required),
      field<&R::reason>("reason", Presence::Required),
      field<&R::session_id>("sessionId", Presence::Default, Emit::SkipNone),
      field<&R::physical_locator>("physicalLocator", Presence::Default, Emit::SkipNone),
      field<&R::cwd>("cwd", Presence::Default, Emit::SkipNone),
      field<&R::candidate_count>("candidateCount", Presence::Default, Emit::SkipNone)
  });
  return schema;
}

// All five counters are Required although the struct starts them at 0: the start value serves code
// that builds the record, not a missing key. Whether there are metrics at all is said one level
// up, by the optional cache of the source status.
const RecordSchema& RecordTraits<sm::WorkspaceSessionSourceCacheMetrics>::schema() {
  using R = sm::WorkspaceSessionSourceCacheMetrics;
  static const RecordSchema schema = make_record_schema<R>("WorkspaceSessionSourceCacheMetrics", {
      field<&R::hits>("hits", Presence::Required),
      field<&R::misses>("misses", Presence::Required),
      field<&R::stale>("stale", Presence::Required),
      field<&R::rebuilds>("rebuilds", Presence::Required),
      field<&R::failures>("failures", Presence::Required)
  });
  return schema;
}

// Two emit marks for two kinds of absence: an optional has a none state and takes SkipNone, while
// diagnostics is a plain vector that can only be empty and takes SkipEmpty. A scan_cap_reached of
// false is not none, so it stays distinct from a source that said nothing about a cap.
const RecordSchema& RecordTraits<sm::WorkspaceSessionCatalogSourceStatus>::schema() {
  using R = sm::WorkspaceSessionCatalogSourceStatus;
  static const RecordSchema schema = make_record_schema<R>("WorkspaceSessionCatalogSourceStatus", {
      field<&R::engine>("engine", Presence::Required),
      field<&R::source_kind>("sourceKind", Presence::Default, Emit::SkipNone),
      field<&R::completeness>("completeness", Presence::Required),
      field<&R::reason>("reason", Presence::Default, Emit::SkipNone),
      field<&R::scanned_candidates>("scannedCandidates", Presence::Default, Emit::SkipNone),
      field<&R::skipped_candidates>("skippedCandidates", Presence::Default, Emit::SkipNone),
      field<&R::scan_cap_reached>("scanCapReached", Presence::Default, Emit::SkipNone),
      field<&R::diagnostics>("diagnostics", Presence::Default, Emit::SkipEmpty),
      field<&R::cache>("cache", Presence::Default, Emit::SkipNone)
  });
  return schema;
}

// Seven of the 33 keys are Required; the other 26 belong to optionals and are marked Default with
// SkipNone, so a row can be sparse. Among the Required ones are threadKind and existsOnDisk, whose
// start values in the struct do not stand in for a missing key. A new optional member needs the
// Default and SkipNone pair, since a Required key would be missing from rows written before it
// existed.
const RecordSchema& RecordTraits<sm::WorkspaceSessionCatalogEntry>::schema() {
  using R = sm::WorkspaceSessionCatalogEntry;
  static const RecordSchema schema = make_record_schema<R>("WorkspaceSessionCatalogEntry", {
      field<&R::session_id>("sessionId", Presence::Required),
      field<&R::stable_session_key>("stableSessionKey", Presence::Default, Emit::SkipNone),
      field<&R::canonical_session_id>("canonicalSessionId", Presence::Default, Emit::SkipNone),
      field<&R::parent_session_id>("parentSessionId", Presence::Default, Emit::SkipNone),
      field<&R::workspace_id>("workspaceId", Presence::Required),
      field<&R::workspace_label>("workspaceLabel", Presence::Default, Emit::SkipNone),
      field<&R::engine>("engine", Presence::Required),
      field<&R::title>("title", Presence::Required),
      field<&R::updated_at>("updatedAt", Presence::Required),
      field<&R::archived_at>("archivedAt", Presence::Default, Emit::SkipNone),
      field<&R::thread_kind>("threadKind", Presence::Required),
      field<&R::source>("source", Presence::Default, Emit::SkipNone),
      field<&R::source_label>("sourceLabel", Presence::Default, Emit::SkipNone),
      field<&R::provider_profile_id>("providerProfileId", Presence::Default, Emit::SkipNone),
      field<&R::provider_profile_source>("providerProfileSource", Presence::Default, Emit::SkipNone),
      field<&R::provider_profile_name>("providerProfileName", Presence::Default, Emit::SkipNone),
      field<&R::provider_availability>("providerAvailability", Presence::Default, Emit::SkipNone),
      field<&R::source_completeness>("sourceCompleteness", Presence::Default, Emit::SkipNone),
      field<&R::source_status_reason>("sourceStatusReason", Presence::Default, Emit::SkipNone),
      field<&R::size_bytes>("sizeBytes", Presence::Default, Emit::SkipNone),
      field<&R::cwd>("cwd", Presence::Default, Emit::SkipNone),
      field<&R::attribution_status>("attributionStatus", Presence::Default, Emit::SkipNone),
      field<&R::attribution_reason>("attributionReason", Presence::Default, Emit::SkipNone),
      field<&R::attribution_confidence>("attributionConfidence", Presence::Default, Emit::SkipNone),
      field<&R::matched_workspace_id>("matchedWorkspaceId", Presence::Default, Emit::SkipNone),
      field<&R::matched_workspace_label>("matchedWorkspaceLabel", Presence::Default, Emit::SkipNone),
      field<&R::folder_id>("folderId", Presence::Default, Emit::SkipNone),
      field<&R::auto_session>("autoSession", Presence::Default, Emit::SkipNone),
      field<&R::exists_on_disk>("existsOnDisk", Presence::Required),
      field<&R::inconsistency_code>("inconsistencyCode", Presence::Default, Emit::SkipNone),
      field<&R::delete_mode>("deleteMode", Presence::Default, Emit::SkipNone),
      field<&R::physical_path>("physicalPath", Presence::Default, Emit::SkipNone),
      field<&R::children_count>("childrenCount", Presence::Default, Emit::SkipNone)
  });
  return schema;
}

// With every key marked Default, a query without keys is valid and leaves all five filters at
// none.
const RecordSchema& RecordTraits<sm::WorkspaceSessionCatalogQuery>::schema() {
  using R = sm::WorkspaceSessionCatalogQuery;
  static const RecordSchema schema = make_record_schema<R>("WorkspaceSessionCatalogQuery", {
      field<&R::keyword>("keyword", Presence::Default, Emit::SkipNone),
      field<&R::engine>("engine", Presence::Default, Emit::SkipNone),
      field<&R::status>("status", Presence::Default, Emit::SkipNone),
      field<&R::folder_id>("folderId", Presence::Default, Emit::SkipNone),
      field<&R::session_attribution_mode>("sessionAttributionMode", Presence::Default, Emit::SkipNone)
  });
  return schema;
}

// data is Required and has no SkipEmpty, so a page without rows still carries its list, while
// source_statuses drops out when empty. effectiveLimit and limitCapped are Required too, so a
// caller that sent no limit can still see which one was applied.
const RecordSchema& RecordTraits<sm::WorkspaceSessionCatalogPage>::schema() {
  using R = sm::WorkspaceSessionCatalogPage;
  static const RecordSchema schema = make_record_schema<R>("WorkspaceSessionCatalogPage", {
      field<&R::data>("data", Presence::Required),
      field<&R::next_cursor>("nextCursor", Presence::Default, Emit::SkipNone),
      field<&R::requested_limit>("requestedLimit", Presence::Default, Emit::SkipNone),
      field<&R::effective_limit>("effectiveLimit", Presence::Required),
      field<&R::limit_capped>("limitCapped", Presence::Required),
      field<&R::partial_source>("partialSource", Presence::Default, Emit::SkipNone),
      field<&R::source_statuses>("sourceStatuses", Presence::Default, Emit::SkipEmpty)
  });
  return schema;
}

// The totals and unassignedFolderCount are Required, so a zero is stated as 0 and not implied by a
// missing key. Only the folder map and the two lists are SkipEmpty: without folderCountsById, no
// folder has a count.
const RecordSchema& RecordTraits<sm::WorkspaceSessionProjectionSummary>::schema() {
  using R = sm::WorkspaceSessionProjectionSummary;
  static const RecordSchema schema = make_record_schema<R>("WorkspaceSessionProjectionSummary", {
      field<&R::scope_kind>("scopeKind", Presence::Required),
      field<&R::owner_workspace_ids>("ownerWorkspaceIds", Presence::Required),
      field<&R::active_total>("activeTotal", Presence::Required),
      field<&R::archived_total>("archivedTotal", Presence::Required),
      field<&R::all_total>("allTotal", Presence::Required),
      field<&R::filtered_total>("filteredTotal", Presence::Required),
      field<&R::folder_counts_by_id>("folderCountsById", Presence::Default, Emit::SkipEmpty),
      field<&R::unassigned_folder_count>("unassignedFolderCount", Presence::Required),
      field<&R::partial_sources>("partialSources", Presence::Default, Emit::SkipEmpty),
      field<&R::source_statuses>("sourceStatuses", Presence::Default, Emit::SkipEmpty)
  });
  return schema;
}

// The map of archive times is Required even when it is empty, which keeps "no session listed as
// archived" apart from a record that lacks the answer. The source details beside it are left out
// when there is nothing to tell.
const RecordSchema& RecordTraits<sm::WorkspaceSessionArchiveEvidence>::schema() {
  using R = sm::WorkspaceSessionArchiveEvidence;
  static const RecordSchema schema = make_record_schema<R>("WorkspaceSessionArchiveEvidence", {
      field<&R::archived_at_by_session_id>("archivedAtBySessionId", Presence::Required),
      field<&R::partial_source>("partialSource", Presence::Default, Emit::SkipNone),
      field<&R::source_statuses>("sourceStatuses", Presence::Default, Emit::SkipEmpty)
  });
  return schema;
}

// Only stableSessionKey may be missing. Making another key Required would leave cursors already
// held by callers unreadable, and parse_catalog_cursor_state turns what it cannot read into offset
// 0, so those callers would start again at the first page.
const RecordSchema& RecordTraits<sm::SessionCatalogStableCursor>::schema() {
  using R = sm::SessionCatalogStableCursor;
  static const RecordSchema schema = make_record_schema<R>("SessionCatalogStableCursor", {
      field<&R::version>("version", Presence::Required),
      field<&R::updated_at>("updatedAt", Presence::Required),
      field<&R::session_id>("sessionId", Presence::Required),
      field<&R::workspace_id>("workspaceId", Presence::Required),
      field<&R::stable_session_key>("stableSessionKey", Presence::Default, Emit::SkipNone),
      field<&R::query_fingerprint>("queryFingerprint", Presence::Required),
      field<&R::offset_hint>("offsetHint", Presence::Required)
  });
  return schema;
}

// These fields name no presence or emit mark and take the defaults of field, unlike the same keys
// in the query's table. Keep the two tables in step: a filter added to the query alone would not
// be part of this record, and two queries differing only in that filter would look alike here.
const RecordSchema& RecordTraits<sm::CursorQueryFingerprint>::schema() {
  using R = sm::CursorQueryFingerprint;
  static const RecordSchema schema = make_record_schema<R>("CursorQueryFingerprint", {
      field<&R::keyword>("keyword"),
      field<&R::engine>("engine"),
      field<&R::status>("status"),
      field<&R::folder_id>("folderId"),
      field<&R::session_attribution_mode>("sessionAttributionMode")
  });
  return schema;
}
