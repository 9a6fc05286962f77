/*
 * Holds the plain data records that go in and out of the relationship read and scan commands, and
 * declares them to the JSON codec. The structs carry no logic; their key names live in the schemas
 * of records.cpp, which have to be kept in step with the members.
 */
#pragma once
// The answers of the relationship commands.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "project_map_relations/artifact_store.h"
#include "types/json_codec.h"

namespace tolvex::project_map_relations {

// Every artifact as read, or null when missing, unreadable or not JSON.
struct ProjectMapRelationshipReadResponse {
  std::string storage_key;
  std::string storage_dir;
  bool exists = false;
  // A default-made JSON value is null, so an artifact that is never filled in already reads as
  // null.
  nlohmann::json manifest;
  nlohmann::json profile;
  nlohmann::json run;
  nlohmann::json scan;
  nlohmann::json files_manifest;
  nlohmann::json files;
  nlohmann::json relations;
  nlohmann::json relations_by_file;
  nlohmann::json relations_by_type;
  nlohmann::json symbols;
  nlohmann::json modules;
  nlohmann::json impact;
  nlohmann::json context_pack;
  nlohmann::json api_contracts;
  nlohmann::json stale;
  nlohmann::json repair;
  std::vector<ProjectMapRelationshipReadError> read_errors;
};

// The optional `options` of a scan; a missing key and null mean absent.
struct ProjectMapRelationshipScanOptions {
  // Absent and zero are different here, just as an absent list below differs from an empty one.
  std::optional<std::uint64_t> max_files;
  std::optional<bool> include_ignored_hints;
  std::optional<std::vector<std::string>> paths;
  std::optional<std::vector<std::string>> changed_files;
};

struct ProjectMapRelationshipScanResponse {
  std::string storage_key;
  std::string storage_dir;
  std::string scan_run_id;
  std::string generated_at;
  std::string scanned_root;
  // The counts start at zero because a built-in integer without an initialiser could hold an
  // indeterminate value.
  std::uint64_t file_count = 0;
  std::uint64_t relation_count = 0;
  std::uint64_t api_endpoint_count = 0;
  std::uint64_t api_group_count = 0;
  std::uint64_t ignored_count = 0;
  std::uint64_t repair_issue_count = 0;
};

}  // namespace tolvex::project_map_relations

// Placed outside the namespaces, hence the fully qualified names. Each record declared here has
// its schema() defined in records.cpp.
TOLVEX_DECLARE_RECORD(tolvex::project_map_relations::ProjectMapRelationshipReadResponse);
TOLVEX_DECLARE_RECORD(tolvex::project_map_relations::ProjectMapRelationshipScanOptions);
TOLVEX_DECLARE_RECORD(tolvex::project_map_relations::ProjectMapRelationshipScanResponse);
