/*
 * Ties the members of each project memory struct to their camel-case keys and says which keys must
 * be present. Each schema() builds its table in a function-local static, so the table is made
 * once, on the first call, with thread-safe initialisation, and later calls return the same
 * object. The create and update inputs reuse the MemoryFields table by flattening it into their
 * own. Fields also have a place in an array form, so the order of the lines in a table is part of
 * the format.
 */
#include "project_memory/model.h"

namespace pm = tolvex::project_memory;
using tolvex::types::field;
using tolvex::types::flat;
using tolvex::types::make_record_schema;
using tolvex::types::Presence;
using tolvex::types::RecordSchema;

namespace {
// The key must be there; used for what a record cannot do without, such as its id, and for the
// members of the results.
constexpr Presence kReq = Presence::Required;
constexpr Presence kOpt = Presence::Nullable;  // null or absent; its place is kept in the array form
}  // namespace

// The full record, including keys a caller cannot set through MemoryFields: id, workspaceId,
// rawText, cleanText, fingerprint and the three timestamps. A new key should be kOpt if records
// written without it are still to be accepted, and inserting it between others moves the array
// places of those after it.
const RecordSchema& tolvex::types::RecordTraits<pm::ProjectMemoryItem>::schema() {
  using R = pm::ProjectMemoryItem;
  static const RecordSchema schema = make_record_schema<R>(
      "ProjectMemoryItem",
      {
          field<&R::id>("id", kReq),
          field<&R::workspace_id>("workspaceId", kReq),
          field<&R::schema_version>("schemaVersion", kOpt),
          field<&R::record_kind>("recordKind", kOpt),
          field<&R::kind>("kind", kReq),
          field<&R::title>("title", kReq),
          field<&R::summary>("summary", kReq),
          field<&R::detail>("detail", kOpt),
          field<&R::raw_text>("rawText", kOpt),
          field<&R::clean_text>("cleanText", kReq),
          field<&R::tags>("tags", kReq),
          field<&R::importance>("importance", kReq),
          field<&R::thread_id>("threadId", kOpt),
          field<&R::turn_id>("turnId", kOpt),
          field<&R::message_id>("messageId", kOpt),
          field<&R::assistant_message_id>("assistantMessageId", kOpt),
          field<&R::user_input>("userInput", kOpt),
          field<&R::assistant_response>("assistantResponse", kOpt),
          field<&R::assistant_thinking_summary>("assistantThinkingSummary", kOpt),
          field<&R::review_state>("reviewState", kOpt),
          field<&R::source>("source", kReq),
          field<&R::fingerprint>("fingerprint", kReq),
          field<&R::created_at>("createdAt", kReq),
          field<&R::updated_at>("updatedAt", kReq),
          field<&R::deleted_at>("deletedAt", kOpt),
          field<&R::workspace_name>("workspaceName", kOpt),
          field<&R::workspace_path>("workspacePath", kOpt),
          field<&R::engine>("engine", kOpt),
      });
  return schema;
}

// The part of a record that a caller may supply. All keys are optional here, even kind, title,
// summary, tags, importance and source, which the full record requires, so those must have a value
// by the time a ProjectMemoryItem is written. A key that callers should be able to set has to be
// listed both here and in the item's table.
const RecordSchema& tolvex::types::RecordTraits<pm::MemoryFields>::schema() {
  using R = pm::MemoryFields;
  static const RecordSchema schema = make_record_schema<R>(
      "MemoryFields",
      {
          field<&R::schema_version>("schemaVersion", kOpt),
          field<&R::record_kind>("recordKind", kOpt),
          field<&R::kind>("kind", kOpt),
          field<&R::title>("title", kOpt),
          field<&R::summary>("summary", kOpt),
          field<&R::detail>("detail", kOpt),
          field<&R::tags>("tags", kOpt),
          field<&R::importance>("importance", kOpt),
          field<&R::thread_id>("threadId", kOpt),
          field<&R::turn_id>("turnId", kOpt),
          field<&R::message_id>("messageId", kOpt),
          field<&R::assistant_message_id>("assistantMessageId", kOpt),
          field<&R::user_input>("userInput", kOpt),
          field<&R::assistant_response>("assistantResponse", kOpt),
          field<&R::assistant_thinking_summary>("assistantThinkingSummary", kOpt),
          field<&R::review_state>("reviewState", kOpt),
          field<&R::source>("source", kOpt),
          field<&R::workspace_name>("workspaceName", kOpt),
          field<&R::workspace_path>("workspacePath", kOpt),
          field<&R::engine>("engine", kOpt),
      });
  return schema;
}

// The flattened fields sit beside workspaceId, not under a key of their own: {"workspaceId": "w1",
// "title": "Build steps"} is a whole input. Only workspaceId is required.
const RecordSchema& tolvex::types::RecordTraits<pm::CreateProjectMemoryInput>::schema() {
  using R = pm::CreateProjectMemoryInput;
  static const RecordSchema schema = make_record_schema<R>(
      "CreateProjectMemoryInput", {field<&R::workspace_id>("workspaceId", kReq), flat<&R::fields>()});
  return schema;
}

// Has no ids of its own, because update_memory takes the workspace id and memory id as separate
// arguments. With every key optional, an empty object also fits.
const RecordSchema& tolvex::types::RecordTraits<pm::UpdateProjectMemoryInput>::schema() {
  using R = pm::UpdateProjectMemoryInput;
  static const RecordSchema schema = make_record_schema<R>("UpdateProjectMemoryInput", {flat<&R::fields>()});
  return schema;
}

// Automatic capture sends plain text and where it came from. There is no key for kind, title, tags
// or importance, so a caller cannot choose them on this path.
const RecordSchema& tolvex::types::RecordTraits<pm::AutoCaptureInput>::schema() {
  using R = pm::AutoCaptureInput;
  static const RecordSchema schema = make_record_schema<R>(
      "AutoCaptureInput", {
                              field<&R::workspace_id>("workspaceId", kReq),
                              field<&R::text>("text", kReq),
                              field<&R::thread_id>("threadId", kOpt),
                              field<&R::turn_id>("turnId", kOpt),
                              field<&R::message_id>("messageId", kOpt),
                              field<&R::source>("source", kOpt),
                              field<&R::workspace_name>("workspaceName", kOpt),
                              field<&R::workspace_path>("workspacePath", kOpt),
                              field<&R::engine>("engine", kOpt),
                          });
  return schema;
}

// The one field in these tables given without a Presence, so it follows the default of field() and
// not kReq or kOpt.
const RecordSchema& tolvex::types::RecordTraits<pm::WorkspaceMemoryOverride>::schema() {
  using R = pm::WorkspaceMemoryOverride;
  static const RecordSchema schema =
      make_record_schema<R>("WorkspaceMemoryOverride", {field<&R::auto_enabled>("autoEnabled")});
  return schema;
}

// All five keys are required, so a settings update carries the whole object; unlike a memory
// update, it cannot send only the key that changes.
const RecordSchema& tolvex::types::RecordTraits<pm::ProjectMemorySettings>::schema() {
  using R = pm::ProjectMemorySettings;
  static const RecordSchema schema = make_record_schema<R>(
      "ProjectMemorySettings", {
                                   field<&R::auto_enabled>("autoEnabled", kReq),
                                   field<&R::capture_mode>("captureMode", kReq),
                                   field<&R::dedupe_enabled>("dedupeEnabled", kReq),
                                   field<&R::desensitize_enabled>("desensitizeEnabled", kReq),
                                   field<&R::workspace_overrides>("workspaceOverrides", kReq),
                               });
  return schema;
}

const RecordSchema& tolvex::types::RecordTraits<pm::ProjectMemoryListResult>::schema() {
  using R = pm::ProjectMemoryListResult;
  static const RecordSchema schema = make_record_schema<R>(
      "ProjectMemoryListResult", {field<&R::items>("items", kReq), field<&R::total>("total", kReq)});
  return schema;
}

// The counts follow merges, not records. If one record takes its question from a second and its
// answer from a third, fixableCount rises by 2, and when both merges are written fixedCount does
// too, while changedMemoryIds names the record once. A dry run fills in duplicateGroups,
// fixableCount and skippedCount, and adds no changed ids.
const RecordSchema& tolvex::types::RecordTraits<pm::ProjectMemoryReconcileResult>::schema() {
  using R = pm::ProjectMemoryReconcileResult;
  static const RecordSchema schema = make_record_schema<R>(
      "ProjectMemoryReconcileResult", {
                                          field<&R::workspace_id>("workspaceId", kReq),
                                          field<&R::dry_run>("dryRun", kReq),
                                          field<&R::fixable_count>("fixableCount", kReq),
                                          field<&R::fixed_count>("fixedCount", kReq),
                                          field<&R::skipped_count>("skippedCount", kReq),
                                          field<&R::duplicate_groups>("duplicateGroups", kReq),
                                          field<&R::changed_memory_ids>("changedMemoryIds", kReq),
                                      });
  return schema;
}

// Diagnosis adds each live record of the workspace to one of complete, inputOnly, assistantOnly or
// captureFailed. The last is for a record labelled as a turn that holds neither text; complete
// also takes in records that are not turns.
const RecordSchema& tolvex::types::RecordTraits<pm::ProjectMemoryHealthCounts>::schema() {
  using R = pm::ProjectMemoryHealthCounts;
  static const RecordSchema schema = make_record_schema<R>(
      "ProjectMemoryHealthCounts", {
                                       field<&R::complete>("complete", kReq),
                                       field<&R::input_only>("inputOnly", kReq),
                                       field<&R::assistant_only>("assistantOnly", kReq),
                                       field<&R::pending_fusion>("pendingFusion", kReq),
                                       field<&R::capture_failed>("captureFailed", kReq),
                                   });
  return schema;
}

// A group built by duplicate_turn_groups names at least two memories, in the order the records
// were read. The three ids together identify the turn, so the same turnId in two threads makes two
// groups.
const RecordSchema& tolvex::types::RecordTraits<pm::ProjectMemoryDuplicateTurnGroup>::schema() {
  using R = pm::ProjectMemoryDuplicateTurnGroup;
  static const RecordSchema schema = make_record_schema<R>(
      "ProjectMemoryDuplicateTurnGroup", {
                                             field<&R::workspace_id>("workspaceId", kReq),
                                             field<&R::thread_id>("threadId", kReq),
                                             field<&R::turn_id>("turnId", kReq),
                                             field<&R::memory_ids>("memoryIds", kReq),
                                         });
  return schema;
}

// Holds the bare file name without its folder, and one error per file: the read failure, or the
// first record error when other records could still be read.
const RecordSchema& tolvex::types::RecordTraits<pm::ProjectMemoryBadFile>::schema() {
  using R = pm::ProjectMemoryBadFile;
  static const RecordSchema schema = make_record_schema<R>(
      "ProjectMemoryBadFile", {field<&R::file_name>("fileName", kReq), field<&R::error>("error", kReq)});
  return schema;
}

// A file listed in badFiles may still have added to total, because its readable records are kept.
// The total covers live records of the requested workspace only, so records in the folder with
// another workspace id are left out.
const RecordSchema& tolvex::types::RecordTraits<pm::ProjectMemoryDiagnosticsResult>::schema() {
  using R = pm::ProjectMemoryDiagnosticsResult;
  static const RecordSchema schema = make_record_schema<R>(
      "ProjectMemoryDiagnosticsResult", {
                                            field<&R::workspace_id>("workspaceId", kReq),
                                            field<&R::total>("total", kReq),
                                            field<&R::health_counts>("healthCounts", kReq),
                                            field<&R::duplicate_turn_groups>("duplicateTurnGroups", kReq),
                                            field<&R::bad_files>("badFiles", kReq),
                                        });
  return schema;
}
