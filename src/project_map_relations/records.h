#pragma once
// The answers of the relationship commands.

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

}  // namespace tolvex::project_map_relations

TOLVEX_DECLARE_RECORD(tolvex::project_map_relations::ProjectMapRelationshipReadResponse);
