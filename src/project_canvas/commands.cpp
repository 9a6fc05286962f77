/*
 * Binds the four canvas commands and gives their parameter structs the schemas that name their
 * JSON fields. A handler uses start to turn the workspace id into a copied entry and a canvas
 * root, then does its disk work inside core::run_blocking. Reading imports legacy canvases first,
 * and compaction runs under the index lock taken here, since the function it calls takes none. The
 * handlers share one read-only deps object.
 */
#include "project_canvas/commands.h"

#include "core/executor.h"
#include "project_canvas/index.h"
#include "project_canvas/storage.h"
#include "storage/json_store.h"
#include "types/workspace.h"

namespace tolvex::project_canvas {

struct CanvasFileParams {
  std::string workspace_id;
  std::string path;
};

struct CanvasWriteParams {
  std::string workspace_id;
  std::string path;
  std::string content;
};

struct CanvasWorkspaceParams {
  std::string workspace_id;
};

}  // namespace tolvex::project_canvas

// These declarations must precede the schema() definitions below, which define a member of the
// traits declared here for each struct.
TOLVEX_DECLARE_RECORD(tolvex::project_canvas::CanvasFileParams);
TOLVEX_DECLARE_RECORD(tolvex::project_canvas::CanvasWriteParams);
TOLVEX_DECLARE_RECORD(tolvex::project_canvas::CanvasWorkspaceParams);

namespace tolvex::types {

using namespace tolvex::project_canvas;

const RecordSchema& RecordTraits<CanvasFileParams>::schema() {
  using P = CanvasFileParams;
  // Built on the first call and kept for the life of the program, so the returned reference stays
  // valid; C++ makes this initialization thread-safe.
  static const RecordSchema schema = make_record_schema<P>(
      "CanvasFileParams",
      {field<&P::workspace_id>("workspaceId", Presence::Required), field<&P::path>("path", Presence::Required)});
  return schema;
}

const RecordSchema& RecordTraits<CanvasWriteParams>::schema() {
  using P = CanvasWriteParams;
  static const RecordSchema schema = make_record_schema<P>(
      "CanvasWriteParams", {field<&P::workspace_id>("workspaceId", Presence::Required),
                            field<&P::path>("path", Presence::Required), field<&P::content>("content", Presence::Required)});
  return schema;
}

const RecordSchema& RecordTraits<CanvasWorkspaceParams>::schema() {
  using P = CanvasWorkspaceParams;
  static const RecordSchema schema =
      make_record_schema<P>("CanvasWorkspaceParams", {field<&P::workspace_id>("workspaceId", Presence::Required)});
  return schema;
}

}  // namespace tolvex::types

namespace tolvex::project_canvas {

namespace fs = std::filesystem;

namespace {

using command_registry::loaded;

// Both members are held by value, so a handler can use them after start has let go of the
// workspace map.
struct Canvas {
  types::WorkspaceEntry entry;
  fs::path root;
};

// The common start: remote mode first, then the workspace (a copy of its
// entry) and its canvas root.
Result<Canvas> start(const ProjectCanvasDeps& deps, const std::string& workspace_id) {
  if (deps.remote.on()) return Err(std::string(kRemoteModeText));
  auto map = TRY(loaded(deps.workspaces));
  // The entry is copied out inside the callback, so the slower disk work needs no reference into
  // the shared map.
  auto entry = map->with([&](const auto& workspaces) -> std::optional<types::WorkspaceEntry> {
    auto it = workspaces.find(workspace_id);
    if (it == workspaces.end()) return std::nullopt;
    return it->second;
  });
  if (!entry) return Errf("Workspace not found: {}", workspace_id);
  fs::path root = TRY(project_canvas_root(*entry));
  return Canvas{std::move(*entry), std::move(root)};
}

}  // namespace

Status register_project_canvas(command_registry::Binder& binder, ProjectCanvasDeps deps) {
  // The handlers outlive this call, so each captures a pointer that keeps the moved deps alive.
  auto shared = std::make_shared<const ProjectCanvasDeps>(std::move(deps));
  // The extra parentheses keep the comma between the template arguments from splitting the macro
  // argument. TRY returns at the first bind that fails, so the commands after it are then not
  // bound.
  TRY((binder.bind<CanvasFileParams, ProjectCanvasFileResponse>(
      "project_canvas_read_file", [shared](const CanvasFileParams& p) -> Result<ProjectCanvasFileResponse> {
        auto canvas = TRY(start(*shared, p.workspace_id));
        return core::run_blocking([&]() -> Result<ProjectCanvasFileResponse> {
          // Runs before the read so that the first read already sees imported documents; a failed
          // import fails the read as well.
          TRY(migrate_legacy_workspace_canvases(canvas.entry, canvas.root));
          return read_project_canvas_file(canvas.root, p.path);
        });
      })));
  TRY((binder.bind<CanvasWriteParams, void>(
      "project_canvas_write_file", [shared](const CanvasWriteParams& p) -> Status {
        // Tested here as well as in start so that an oversized write in remote mode reports the
        // mode, not the size.
        if (shared->remote.on()) return Err(std::string(kRemoteModeText));
        // Content of exactly 10485760 bytes passes. The test comes before the workspace lookup, so
        // an oversized write to an unknown workspace reports the size.
        if (p.content.size() > kMaxCanvasFileBytes) return Err(std::string(kTooLargeText));
        auto canvas = TRY(start(*shared, p.workspace_id));
        return core::run_blocking(
            [&]() -> Status { return write_project_canvas_file(canvas.root, p.path, p.content); });
      })));
  TRY((binder.bind<CanvasFileParams, void>(
      "project_canvas_trash_file", [shared](const CanvasFileParams& p) -> Status {
        auto canvas = TRY(start(*shared, p.workspace_id));
        return core::run_blocking([&]() -> Status { return trash_project_canvas_file(canvas.root, p.path); });
      })));
  TRY((binder.bind<CanvasWorkspaceParams, ProjectCanvasCompactResponse>(
      "project_canvas_compact_files",
      [shared](const CanvasWorkspaceParams& p) -> Result<ProjectCanvasCompactResponse> {
        auto canvas = TRY(start(*shared, p.workspace_id));
        return core::run_blocking([&]() -> Result<ProjectCanvasCompactResponse> {
          return storage::with_storage_lock(canvas.root / kIndexFileName,
                                            [&] { return compact_project_canvas_root(canvas.root); });
        });
      })));
  return {};
}

}  // namespace tolvex::project_canvas
