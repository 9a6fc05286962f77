/*
 * Ties the C++ members of the relationship records to their camelCase JSON keys. Each schema is a
 * function-local static, built on the first call and returned by reference afterwards; the
 * language makes that build happen once even when threads race. Changing a key string changes the
 * JSON, while renaming a member only needs its pointer updated here.
 */
#include "project_map_relations/records.h"

namespace tolvex::types {

using namespace tolvex::project_map_relations;

const RecordSchema& RecordTraits<ProjectMapRelationshipReadResponse>::schema() {
  using P = ProjectMapRelationshipReadResponse;
  // Names the struct's members in declaration order. The list is written by hand, so a member
  // added to the struct has to be added here too.
  static const RecordSchema schema = make_record_schema<P>(
      "ProjectMapRelationshipReadResponse",
      {field<&P::storage_key>("storageKey"), field<&P::storage_dir>("storageDir"), field<&P::exists>("exists"),
       field<&P::manifest>("manifest"), field<&P::profile>("profile"), field<&P::run>("run"),
       field<&P::scan>("scan"), field<&P::files_manifest>("filesManifest"), field<&P::files>("files"),
       field<&P::relations>("relations"), field<&P::relations_by_file>("relationsByFile"),
       field<&P::relations_by_type>("relationsByType"), field<&P::symbols>("symbols"),
       field<&P::modules>("modules"), field<&P::impact>("impact"), field<&P::context_pack>("contextPack"),
       field<&P::api_contracts>("apiContracts"), field<&P::stale>("stale"), field<&P::repair>("repair"),
       field<&P::read_errors>("readErrors")});
  return schema;
}

const RecordSchema& RecordTraits<ProjectMapRelationshipScanOptions>::schema() {
  using P = ProjectMapRelationshipScanOptions;
  static const RecordSchema schema = make_record_schema<P>(
      "ProjectMapRelationshipScanOptions",
      {field<&P::max_files>("maxFiles"), field<&P::include_ignored_hints>("includeIgnoredHints"),
       field<&P::paths>("paths"), field<&P::changed_files>("changedFiles")});
  return schema;
}

const RecordSchema& RecordTraits<ProjectMapRelationshipScanResponse>::schema() {
  using P = ProjectMapRelationshipScanResponse;
  // The two halves of a pair are checked differently: a mistyped member such as api_endpoint_count
  // does not compile, but a mistyped "apiEndpointCount" does.
  static const RecordSchema schema = make_record_schema<P>(
      "ProjectMapRelationshipScanResponse",
      {field<&P::storage_key>("storageKey"), field<&P::storage_dir>("storageDir"),
       field<&P::scan_run_id>("scanRunId"), field<&P::generated_at>("generatedAt"),
       field<&P::scanned_root>("scannedRoot"), field<&P::file_count>("fileCount"),
       field<&P::relation_count>("relationCount"), field<&P::api_endpoint_count>("apiEndpointCount"),
       field<&P::api_group_count>("apiGroupCount"), field<&P::ignored_count>("ignoredCount"),
       field<&P::repair_issue_count>("repairIssueCount")});
  return schema;
}

}  // namespace tolvex::types
