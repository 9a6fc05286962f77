#pragma once
// The project map snapshot store: the documents the front end builds for a
// workspace (profile, lenses, candidates, runs, diagrams, …), kept byte for
// byte under a fixed contract of relative paths, owned through the storage key
// in the manifest, written under lock files with an optional backup of the
// core documents.
//
//   TRY(write_project_map_snapshot_files(root, files, true));
//   ProjectMapReadResponse map = read_project_map(root);

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/result.h"
#include "project_identity/project_identity.h"
#include "types/json_codec.h"

namespace tolvex::project_map {

struct ProjectMapWriteFile {
  std::string relative_path;
  std::string content;
};

struct ProjectMapReadResponse {
  std::string storage_key;
  std::string storage_dir;
  bool exists = false;
  nlohmann::json manifest;
  nlohmann::json profile;
  nlohmann::json lenses;
  nlohmann::json lens_nodes = nlohmann::json::object();
  nlohmann::json view_state;
  nlohmann::json settings;
  nlohmann::json cursor;
  nlohmann::json processed;
  nlohmann::json candidates = nlohmann::json::object();
  nlohmann::json evidence = nlohmann::json::object();
  nlohmann::json runs = nlohmann::json::object();
  nlohmann::json diagrams;
  nlohmann::json relations;
};

bool is_safe_project_map_segment(std::string_view text);
bool is_safe_project_map_json_file(std::string_view text);

// The normalised path ("/"-joined) or the contract's refusal.
Result<std::string> validate_relative_project_map_path(std::string_view relative_path);

// Checks the whole batch (paths, the manifest's owner) before touching the
// disk, then writes it in order.
Status write_project_map_snapshot_files(const project_identity::StorageRoot& root,
                                        const std::vector<ProjectMapWriteFile>& files, bool create_backup);

// Never fails on content: what is missing or does not parse reads as null.
ProjectMapReadResponse read_project_map(const project_identity::StorageRoot& root);

}  // namespace tolvex::project_map

TOLVEX_DECLARE_RECORD(tolvex::project_map::ProjectMapWriteFile);
TOLVEX_DECLARE_RECORD(tolvex::project_map::ProjectMapReadResponse);
