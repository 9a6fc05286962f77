/*
 * Ties the members of each session record to their JSON names, one schema per record type. Each
 * function builds its table in a local static on the first call and returns that same object
 * afterwards, so the reference stays valid and concurrent first calls still build it once.
 * Optional members are marked Presence::Default with Emit::SkipNone and the others
 * Presence::Required, save in the metadata table, which passes no marks. A member added in
 * records.h needs a row here too, or its schema does not know it.
 */
#include "session_management/records.h"

using namespace tolvex::types;
namespace sm = tolvex::session_management;

const RecordSchema& RecordTraits<sm::AutoSessionMetadata>::schema() {
  using R = sm::AutoSessionMetadata;
  // autoArchive is the one row not marked Required, because its member tells unset apart from
  // false.
  static const RecordSchema schema = make_record_schema<R>(
      "AutoSessionMetadata", {field<&R::session_purpose>("sessionPurpose", Presence::Required),
                              field<&R::visibility>("visibility", Presence::Required),
                              field<&R::owner_feature>("ownerFeature", Presence::Required),
                              field<&R::auto_archive>("autoArchive", Presence::Default, Emit::SkipNone),
                              field<&R::created_by>("createdBy", Presence::Required)});
  return schema;
}

const RecordSchema& RecordTraits<sm::WorkspaceSessionFolder>::schema() {
  using R = sm::WorkspaceSessionFolder;
  // Both times are Required although the struct starts them at 0; only parentId may be left out.
  static const RecordSchema schema = make_record_schema<R>(
      "WorkspaceSessionFolder", {field<&R::id>("id", Presence::Required),
                                 field<&R::workspace_id>("workspaceId", Presence::Required),
                                 field<&R::parent_id>("parentId", Presence::Default, Emit::SkipNone),
                                 field<&R::name>("name", Presence::Required),
                                 field<&R::created_at>("createdAt", Presence::Required),
                                 field<&R::updated_at>("updatedAt", Presence::Required)});
  return schema;
}

const RecordSchema& RecordTraits<sm::WorkspaceSessionCatalogMetadata>::schema() {
  using R = sm::WorkspaceSessionCatalogMetadata;
  // These strings are the layout of the stored file. Renaming a C++ member leaves that layout
  // alone, while changing a string cuts the record off from data saved under the old name.
  static const RecordSchema schema = make_record_schema<R>(
      "WorkspaceSessionCatalogMetadata",
      {field<&R::archived_at_by_session_id>("archivedAtBySessionId"), field<&R::folders>("folders"),
       field<&R::folder_id_by_session_id>("folderIdBySessionId"),
       field<&R::auto_session_by_session_id>("autoSessionBySessionId"),
       field<&R::codex_provider_binding_by_session_id>("codexProviderBindingBySessionId")});
  return schema;
}

const RecordSchema& RecordTraits<sm::WorkspaceSessionFolderTree>::schema() {
  using R = sm::WorkspaceSessionFolderTree;
  // folders is a plain vector marked Required, so a workspace without folders is described by an
  // empty list, not a missing one.
  static const RecordSchema schema = make_record_schema<R>(
      "WorkspaceSessionFolderTree",
      {field<&R::workspace_id>("workspaceId", Presence::Required), field<&R::folders>("folders", Presence::Required)});
  return schema;
}

const RecordSchema& RecordTraits<sm::WorkspaceSessionFolderMutation>::schema() {
  using R = sm::WorkspaceSessionFolderMutation;
  static const RecordSchema schema =
      make_record_schema<R>("WorkspaceSessionFolderMutation", {field<&R::folder>("folder", Presence::Required)});
  return schema;
}

const RecordSchema& RecordTraits<sm::WorkspaceSessionAssignmentResponse>::schema() {
  using R = sm::WorkspaceSessionAssignmentResponse;
  static const RecordSchema schema = make_record_schema<R>(
      "WorkspaceSessionAssignmentResponse", {field<&R::session_id>("sessionId", Presence::Required),
                                             field<&R::folder_id>("folderId", Presence::Default, Emit::SkipNone)});
  return schema;
}

const RecordSchema& RecordTraits<sm::WorkspaceSessionBatchMutationResult>::schema() {
  using R = sm::WorkspaceSessionBatchMutationResult;
  // Only sessionId and ok are Required, so a failed result need not name a key or an owner. For
  // example, a result with session_id "a", ok true and archived_at 5 has three members set; the
  // other six are unset optionals, each marked SkipNone.
  static const RecordSchema schema = make_record_schema<R>(
      "WorkspaceSessionBatchMutationResult",
      {field<&R::session_id>("sessionId", Presence::Required),
       field<&R::stable_session_key>("stableSessionKey", Presence::Default, Emit::SkipNone),
       field<&R::owner_workspace_id>("ownerWorkspaceId", Presence::Default, Emit::SkipNone),
       field<&R::ok>("ok", Presence::Required),
       field<&R::archived_at>("archivedAt", Presence::Default, Emit::SkipNone),
       field<&R::error>("error", Presence::Default, Emit::SkipNone),
       field<&R::code>("code", Presence::Default, Emit::SkipNone),
       field<&R::deleted_from_disk>("deletedFromDisk", Presence::Default, Emit::SkipNone),
       field<&R::metadata_cleaned>("metadataCleaned", Presence::Default, Emit::SkipNone)});
  return schema;
}

const RecordSchema& RecordTraits<sm::WorkspaceSessionBatchMutationResponse>::schema() {
  using R = sm::WorkspaceSessionBatchMutationResponse;
  // The list sits under a "results" key, so the answer is an object and not a bare array.
  static const RecordSchema schema = make_record_schema<R>("WorkspaceSessionBatchMutationResponse",
                                                           {field<&R::results>("results", Presence::Required)});
  return schema;
}
