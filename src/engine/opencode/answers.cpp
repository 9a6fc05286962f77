// The field tables of the OpenCode commands' answers (engine/opencode/cores.h).
#include "engine/opencode/cores.h"

namespace tolvex::types {

namespace oc = engine::opencode;

// The schema is a function-local static, so it is built on the first call, with thread-safe
// initialisation, and the returned reference stays valid until the program ends. Each entry ties a
// member pointer to its JSON key, so renaming a member leaves the key as it is, while editing the
// string changes what callers see.
const RecordSchema& RecordTraits<oc::OpenCodeExportedSession>::schema() {
  using R = oc::OpenCodeExportedSession;
  static const RecordSchema schema = make_record_schema<R>(
      "OpenCodeExportedSession", {field<&R::file_path>("filePath"), field<&R::session_id>("sessionId")});
  return schema;
}

const RecordSchema& RecordTraits<oc::OpenCodeImportedSession>::schema() {
  using R = oc::OpenCodeImportedSession;
  static const RecordSchema schema = make_record_schema<R>(
      "OpenCodeImportedSession",
      {field<&R::output>("output"), field<&R::session_id>("sessionId"), field<&R::source>("source")});
  return schema;
}

const RecordSchema& RecordTraits<oc::OpenCodeSharedSession>::schema() {
  using R = oc::OpenCodeSharedSession;
  static const RecordSchema schema = make_record_schema<R>(
      "OpenCodeSharedSession", {field<&R::session_id>("sessionId"), field<&R::url>("url")});
  return schema;
}

const RecordSchema& RecordTraits<oc::OpenCodeDeletedSession>::schema() {
  using R = oc::OpenCodeDeletedSession;
  static const RecordSchema schema = make_record_schema<R>(
      "OpenCodeDeletedSession", {field<&R::deleted>("deleted"), field<&R::method>("method")});
  return schema;
}

// The text kept here is also what the status snapshot parses into server rows and repeats as
// mcpRaw.
const RecordSchema& RecordTraits<oc::OpenCodeMcpStatus>::schema() {
  using R = oc::OpenCodeMcpStatus;
  static const RecordSchema schema = make_record_schema<R>("OpenCodeMcpStatus", {field<&R::text>("text")});
  return schema;
}

// managedToggles and mcpEnabled are also keys of the status snapshot, so a change of spelling has
// to be made in both tables.
const RecordSchema& RecordTraits<oc::OpenCodeMcpToggles>::schema() {
  using R = oc::OpenCodeMcpToggles;
  static const RecordSchema schema = make_record_schema<R>(
      "OpenCodeMcpToggles", {field<&R::managed_toggles>("managedToggles"), field<&R::mcp_enabled>("mcpEnabled"),
                             field<&R::server_states>("serverStates"), field<&R::workspace_id>("workspaceId")});
  return schema;
}

// Serves two answers: opencode_provider_health returns this record by itself, and the status
// snapshot nests it under providerHealth. Unlike the other tables here, its keys are not in
// alphabetical order.
const RecordSchema& RecordTraits<oc::OpenCodeProviderHealth>::schema() {
  using R = oc::OpenCodeProviderHealth;
  static const RecordSchema schema = make_record_schema<R>(
      "OpenCodeProviderHealth",
      {field<&R::provider>("provider"), field<&R::connected>("connected"),
       field<&R::credential_count>("credentialCount"), field<&R::matched>("matched"),
       field<&R::authenticated_providers>("authenticatedProviders"), field<&R::error>("error")});
  return schema;
}

}  // namespace tolvex::types
