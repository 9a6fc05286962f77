/*
 * Binds the two commands that load and store a workspace's project map. Each handler looks up the
 * workspace entry, turns the storage mode into a storage root, and only then hands the disk work
 * to `run_blocking`, so a failed lookup or a refused mode returns its error before the store is
 * opened. Parameters are decoded through the record schemas defined here, except `files`, which
 * stays raw JSON until `files_of` decodes it.
 */
#include "project_map/commands.h"

#include <nlohmann/json.hpp>

#include "core/executor.h"
#include "project_map/roots.h"
#include "project_map/snapshot_store.h"
#include "project_map_relations/roots.h"
#include "types/json_io.h"
#include "types/workspace.h"

namespace tolvex::project_map {

struct ProjectMapReadParams {
  std::string workspace_id;
  std::optional<std::string> storage_mode;
};

// `files` is kept as raw JSON because an element may take either of two shapes, which `files_of`
// tells apart. An absent `create_backup` counts as false, and an absent `storage_mode` means the
// global store.
struct ProjectMapWriteParams {
  std::string workspace_id;
  nlohmann::json files;
  std::optional<bool> create_backup;
  std::optional<std::string> storage_mode;
};

}  // namespace tolvex::project_map

TOLVEX_DECLARE_RECORD(tolvex::project_map::ProjectMapReadParams);
TOLVEX_DECLARE_RECORD(tolvex::project_map::ProjectMapWriteParams);

namespace tolvex::types {

using namespace tolvex::project_map;

const RecordSchema& RecordTraits<ProjectMapReadParams>::schema() {
  using P = ProjectMapReadParams;
  static const RecordSchema schema = make_record_schema<P>(
      "ProjectMapReadParams",
      {field<&P::workspace_id>("workspaceId", Presence::Required), field<&P::storage_mode>("storageMode")});
  return schema;
}

const RecordSchema& RecordTraits<ProjectMapWriteParams>::schema() {
  using P = ProjectMapWriteParams;
  static const RecordSchema schema = make_record_schema<P>(
      "ProjectMapWriteParams",
      {field<&P::workspace_id>("workspaceId", Presence::Required), field<&P::files>("files", Presence::Required),
       field<&P::create_backup>("createBackup"), field<&P::storage_mode>("storageMode")});
  return schema;
}

}  // namespace tolvex::types

namespace tolvex::project_map {

namespace {

// Each element is an object with `relativePath` and `content`, or the same
// two texts as a two-element array.
Result<std::vector<ProjectMapWriteFile>> files_of(const nlohmann::json& files) {
  if (!files.is_array()) return Err("invalid args `files` for command `project_map_write_snapshot`: expected an array");
  std::vector<ProjectMapWriteFile> out;
  for (const auto& element : files) {
    // The pair form is tried first: `["profile.json", "{}"]` becomes the path `profile.json` with
    // the content `{}`. An array of another length, or one holding something other than text, goes
    // on to the record decoder below.
    if (element.is_array() && element.size() == 2 && element[0].is_string() && element[1].is_string()) {
      out.push_back({element[0].get_ref<const std::string&>(), element[1].get_ref<const std::string&>()});
      continue;
    }
    auto file = types::record_from_json_value<ProjectMapWriteFile>(element);
    if (!file) return Errf("invalid args `files` for command `project_map_write_snapshot`: {}", file.error());
    out.push_back(std::move(*file));
  }
  return out;
}

}  // namespace

Result<project_identity::StorageRoot> project_map_root_for_mode(const types::WorkspaceEntry& entry,
                                                                const std::optional<std::string>& storage_mode) {
  return project_identity::storage_root_for_mode(entry, storage_mode, "project-map",
                                                 "Invalid project map storage mode: ");
}

Status register_project_map(command_registry::Binder& binder, ProjectMapDeps deps) {
  // Both handlers share one const copy of the dependencies, which lives as long as either handler
  // does, past the end of this call.
  auto shared = std::make_shared<const ProjectMapDeps>(std::move(deps));
  TRY((binder.bind<ProjectMapReadParams, ProjectMapReadResponse>(
      "project_map_read", [shared](const ProjectMapReadParams& p) -> Result<ProjectMapReadResponse> {
        auto entry = TRY(project_map_relations::workspace_entry(shared->workspaces.get(), p.workspace_id));
        auto root = TRY(project_map_root_for_mode(entry, p.storage_mode));
        // The closure holds `root` by reference, so it has to finish before this handler returns.
        return core::run_blocking([&]() -> Result<ProjectMapReadResponse> { return read_project_map(root); });
      })));
  TRY((binder.bind<ProjectMapWriteParams, void>(
      "project_map_write_snapshot", [shared](const ProjectMapWriteParams& p) -> Status {
        auto entry = TRY(project_map_relations::workspace_entry(shared->workspaces.get(), p.workspace_id));
        auto root = TRY(project_map_root_for_mode(entry, p.storage_mode));
        // Malformed `files` are refused here, before the blocking write starts, so nothing on disk
        // has changed.
        auto files = TRY(files_of(p.files));
        return core::run_blocking(
            [&] { return write_project_map_snapshot_files(root, files, p.create_backup.value_or(false)); });
      })));
  return {};
}

}  // namespace tolvex::project_map
