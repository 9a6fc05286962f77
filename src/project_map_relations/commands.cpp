/*
 * Serves the four relationship commands over one storage root per workspace. Each handler first
 * turns the workspace id and storage mode into an entry and a root, so a bad id or mode ends the
 * call before file work starts, and then hands that work to the blocking pool. A read gathers the
 * stored JSON documents through one open folder descriptor and judges their staleness; a document
 * it lacks becomes null in the answer instead of failing the command. The record schemas in the
 * middle give the JSON names of the parameters and say which ones a caller must send.
 */
#include "project_map_relations/commands.h"

#include <algorithm>
#include <cstdint>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/executor.h"
#include "core/unicode.h"
#include "project_map_relations/artifact_store.h"
#include "project_map_relations/artifacts.h"
#include "project_map_relations/path_safety/confined.h"
#include "project_map_relations/records.h"
#include "project_map_relations/roots.h"
#include "project_map_relations/scan.h"
#include "project_map_relations/stale.h"
#include "types/json_io.h"
#include "types/workspace.h"

namespace tolvex::project_map_relations {

// Shared by the read and clear commands, which need nothing beyond the root to work on.
struct RelationshipParams {
  std::string workspace_id;
  std::optional<std::string> storage_mode;
};

struct RelationshipScanParams {
  std::string workspace_id;
  std::optional<std::string> storage_mode;
  // When absent, the scan runs with default-constructed options.
  std::optional<ProjectMapRelationshipScanOptions> options;
};

struct RelationshipWriteParams {
  std::string workspace_id;
  std::vector<ProjectMapRelationshipWriteFile> files;
  // When absent, no backup is asked for.
  std::optional<bool> create_backup;
  std::optional<std::string> storage_mode;
};

}  // namespace tolvex::project_map_relations

// The macro stands outside the namespace and takes qualified names. The traits have to be declared
// before the bindings below use them.
TOLVEX_DECLARE_RECORD(tolvex::project_map_relations::RelationshipParams);
TOLVEX_DECLARE_RECORD(tolvex::project_map_relations::RelationshipScanParams);
TOLVEX_DECLARE_RECORD(tolvex::project_map_relations::RelationshipWriteParams);

namespace tolvex::types {

using namespace tolvex::project_map_relations;

const RecordSchema& RecordTraits<RelationshipParams>::schema() {
  using P = RelationshipParams;
  // Built once, on the first call, and kept for the life of the program, so the returned reference
  // stays valid. The same holds for the two schemas below.
  static const RecordSchema schema = make_record_schema<P>(
      "RelationshipParams",
      {field<&P::workspace_id>("workspaceId", Presence::Required), field<&P::storage_mode>("storageMode")});
  return schema;
}

const RecordSchema& RecordTraits<RelationshipScanParams>::schema() {
  using P = RelationshipScanParams;
  static const RecordSchema schema = make_record_schema<P>(
      "RelationshipScanParams", {field<&P::workspace_id>("workspaceId", Presence::Required),
                                 field<&P::storage_mode>("storageMode"), field<&P::options>("options")});
  return schema;
}

const RecordSchema& RecordTraits<RelationshipWriteParams>::schema() {
  using P = RelationshipWriteParams;
  static const RecordSchema schema = make_record_schema<P>(
      "RelationshipWriteParams",
      {field<&P::workspace_id>("workspaceId", Presence::Required), field<&P::files>("files", Presence::Required),
       field<&P::create_backup>("createBackup"), field<&P::storage_mode>("storageMode")});
  return schema;
}

}  // namespace tolvex::types

namespace tolvex::project_map_relations {

namespace {

// Holds the entry and the root by value, so a task can work on them without touching the shared
// workspace map again.
struct Resolved {
  types::WorkspaceEntry entry;
  project_identity::StorageRoot root;
};

// The entry comes first because the root is derived from it. An unknown workspace is therefore
// reported even when the storage mode is invalid too.
Result<Resolved> resolve(const ProjectMapRelationsDeps& deps, const std::string& workspace_id,
                         const std::optional<std::string>& storage_mode) {
  auto entry = TRY(workspace_entry(deps.workspaces.get(), workspace_id));
  auto root = TRY(relationship_root_for_mode(entry, storage_mode));
  return Resolved{std::move(entry), std::move(root)};
}

// Turns a missing document into JSON null, the form the response fields use for it. Takes its
// argument by value, so callers that still need the document must call this last.
nlohmann::json or_null(std::optional<nlohmann::json> value) { return value ? std::move(*value) : nlohmann::json(); }

// A snapshot the front end wrote may spread its file records over several
// chunks; the stale check compares every one the files manifest counts, or
// a changed file listed past the first chunk would read as fresh. Only the
// first chunk is answered. None when there is nothing past the first.
constexpr std::int64_t kMaxStaleChunks = 1000;

// Joins chunk 0, already read by the caller, with the later chunks. With a chunkCount of 3 it
// reads chunks-001 and chunks-002 and appends their records in that order; with 1 it returns none
// and the caller goes on with the first chunk alone.
std::optional<nlohmann::json> all_file_records(int fd, const nlohmann::json& files_manifest,
                                               const std::optional<nlohmann::json>& first,
                                               std::vector<ProjectMapRelationshipReadError>& errors) {
  const nlohmann::json* count = files_manifest.is_object() && files_manifest.contains("chunkCount")
                                    ? &files_manifest["chunkCount"]
                                    : nullptr;
  // The order of the tests matters: the count is dereferenced only once it is known to exist, and
  // read as a number only once it is known to be an integer. Zero and negative counts end here as
  // well.
  if (!first || !first->is_array() || !count || !count->is_number_integer() || count->get<std::int64_t>() < 2)
    return std::nullopt;
  // The cap counts chunk 0, so the highest index read is 999 and the three-digit file names hold
  // for the whole range.
  const auto chunks = std::min(count->get<std::int64_t>(), kMaxStaleChunks);
  nlohmann::json all = *first;
  for (std::int64_t i = 1; i < chunks; ++i) {
    auto chunk = read_json_with_errors(fd, fmt::format("files/chunks-{:03}.json", i), errors);
    // A chunk that is missing or not an array is passed over and the later ones are still read, so
    // the result can hold fewer records than the manifest promises.
    if (!chunk || !chunk->is_array()) continue;
    for (auto& record : *chunk) all.push_back(std::move(record));
  }
  return all;
}

// Has no failure result of its own: trouble with single documents goes into read_errors. The
// manifest, the first file chunk and the context pack stay in local optionals until the stale
// check has used them.
ProjectMapRelationshipReadResponse read_relationships(const Resolved& at) {
  ProjectMapRelationshipReadResponse out;
  out.storage_key = at.root.storage_key;
  // A path may hold bytes that are not UTF-8, which the JSON library refuses to serialise by
  // default.
  out.storage_dir = unicode::to_valid_utf8(at.root.path().string());
  auto opened = path_safety::open_existing_root(at.root);
  // The descriptor is only borrowed here. `opened` owns it and must live until the last read
  // below; -1 stands for a root that did not open.
  const int fd = opened && *opened ? (*opened)->get() : -1;
  // The manifest alone decides this: a folder that holds other documents but no regular
  // manifest.json counts as not existing.
  out.exists = fd >= 0 && path_safety::is_regular_beneath(fd, "manifest.json");
  auto& errors = out.read_errors;
  auto manifest = read_json_with_errors(fd, "manifest.json", errors);
  out.profile = or_null(read_json_with_errors(fd, "profile.json", errors));
  out.run = or_null(read_json_with_errors(fd, "runs/latest.json", errors));
  out.scan = or_null(read_json_with_errors(fd, "scans/latest.json", errors));
  out.files_manifest = or_null(read_json_with_errors(fd, "files/manifest.json", errors));
  auto files = read_json_with_errors(fd, "files/chunks-000.json", errors);
  out.relations = or_null(read_json_with_errors(fd, "relations/latest.json", errors));
  out.relations_by_file = or_null(read_json_with_errors(fd, "relations/by-file.json", errors));
  out.relations_by_type = or_null(read_json_with_errors(fd, "relations/by-type.json", errors));
  out.symbols = or_null(read_json_with_errors(fd, "symbols/chunks-000.json", errors));
  out.modules = or_null(read_json_with_errors(fd, "modules/latest.json", errors));
  out.impact = or_null(read_json_with_errors(fd, "impact/latest.json", errors));
  auto pack = read_json_with_errors(fd, "context-packs/latest.json", errors);
  out.api_contracts = or_null(read_api_contracts_with_ownership(fd, at.root.storage_key, errors));
  std::optional<nlohmann::json> stale;
  // Without a manifest no comparison is made, and stale is answered as null.
  if (out.exists) {
    auto all = all_file_records(fd, out.files_manifest, files, errors);
    // Compares the joined records when there are several chunks, else the first chunk. The joined
    // list is used only here and never put in the answer.
    stale = summarize_relationship_stale_state(at.entry.path, workspace_git_root(at.entry), manifest, all ? all : files);
  }
  // The pack takes in the stale state before the next line moves that state away. The manifest and
  // the files are moved last for the same reason.
  out.context_pack = or_null(enrich_context_pack_with_stale_state(std::move(pack), stale));
  out.stale = or_null(std::move(stale));
  out.repair = or_null(read_json_with_errors(fd, "repair/latest.json", errors));
  out.manifest = or_null(std::move(manifest));
  out.files = or_null(std::move(files));
  return out;
}

}  // namespace

// Copies the entry out of the map inside the callback, so the caller holds no reference into
// shared state. A missing map and an unknown id give the same error.
Result<types::WorkspaceEntry> workspace_entry(const workspaces::SharedWorkspaceMap* workspaces,
                                              const std::string& workspace_id) {
  std::optional<types::WorkspaceEntry> entry;
  if (workspaces)
    entry = workspaces->with([&](const auto& map) -> std::optional<types::WorkspaceEntry> {
      // The lambda names its return type because its two returns, nullopt and an entry, would not
      // deduce to one type.
      auto it = map.find(workspace_id);
      if (it == map.end()) return std::nullopt;
      return it->second;
    });
  if (!entry) return Errf("Workspace not found: {}", workspace_id);
  return std::move(*entry);
}

// Every command gets its root through this function, so equal entries and modes lead scan, read,
// write and clear to the same place.
Result<project_identity::StorageRoot> relationship_root_for_mode(const types::WorkspaceEntry& entry,
                                                                 const std::optional<std::string>& storage_mode) {
  return project_identity::storage_root_for_mode(entry, storage_mode, "project-map-relations",
                                                 "Invalid project map relationship storage mode: ");
}

Status register_project_map_relations(command_registry::Binder& binder, ProjectMapRelationsDeps deps) {
  // The handlers outlive this call, so they share ownership of one constant copy of the
  // dependencies.
  auto shared = std::make_shared<const ProjectMapRelationsDeps>(std::move(deps));
  // The extra parentheses keep the comma between the template arguments from splitting the macro's
  // argument. A failed binding returns at once, and the commands after it are not bound.
  TRY((binder.bind<RelationshipScanParams, ProjectMapRelationshipScanResponse>(
      "project_map_relationship_scan",
      [shared](const RelationshipScanParams& p) -> Result<ProjectMapRelationshipScanResponse> {
        auto at = TRY(resolve(*shared, p.workspace_id, p.storage_mode));
        auto options = p.options.value_or(ProjectMapRelationshipScanOptions{});
        // The whole scan, walk to final write, is one task of the blocking pool.
        auto outcome = core::blocking_pool().run(
            [&]() -> Result<ProjectMapRelationshipScanResponse> { return scan_workspace(at.entry, at.root, options); });
        // There are two layers of result: the outer one says whether the pool could run the task,
        // the inner one is the scan's own. Only the outer error gets this prefix; a scan error
        // passes on unchanged.
        if (!outcome) return Err("Project map relationship scan task failed: " + outcome.error().message);
        return std::move(*outcome);
      })));
  TRY((binder.bind<RelationshipParams, ProjectMapRelationshipReadResponse>(
      "project_map_relationship_read",
      [shared](const RelationshipParams& p) -> Result<ProjectMapRelationshipReadResponse> {
        auto at = TRY(resolve(*shared, p.workspace_id, p.storage_mode));
        // The task captures `at` by reference, which works because this call yields the task's
        // result before the handler returns.
        return core::run_blocking(
            [&]() -> Result<ProjectMapRelationshipReadResponse> { return read_relationships(at); });
      })));
  TRY((binder.bind<RelationshipWriteParams, void>(
      "project_map_relationship_write_snapshot", [shared](const RelationshipWriteParams& p) -> Status {
        auto at = TRY(resolve(*shared, p.workspace_id, p.storage_mode));
        return core::run_blocking([&]() -> Status {
          return write_relationship_snapshot_files(at.root, p.files,
                                                   {.create_backup = p.create_backup.value_or(false)});
        });
      })));
  TRY((binder.bind<RelationshipParams, void>(
      "project_map_relationship_clear", [shared](const RelationshipParams& p) -> Status {
        auto at = TRY(resolve(*shared, p.workspace_id, p.storage_mode));
        return core::run_blocking([&]() -> Status {
          return path_safety::clear_root(at.root, "Failed to clear project map relationship data: ",
                                         "Project map relationship write escaped the storage root.");
        });
      })));
  return {};
}

}  // namespace tolvex::project_map_relations
