#include "workspace_files/commands.h"

#include <nlohmann/json.hpp>

#include "core/executor.h"
#include "types/json_io.h"
#include "workspace_files/workspace_listing.h"

namespace tolvex::workspace_files {

struct ListWorkspaceFilesParams {
  std::string workspace_id;
  std::optional<bool> force_refresh;
};

struct ListDirectoryChildrenParams {
  std::string workspace_id;
  std::string path;
  std::optional<bool> force_refresh;
};

}  // namespace tolvex::workspace_files

TOLVEX_DECLARE_RECORD(tolvex::workspace_files::ListWorkspaceFilesParams);
TOLVEX_DECLARE_RECORD(tolvex::workspace_files::ListDirectoryChildrenParams);

const tolvex::types::RecordSchema&
tolvex::types::RecordTraits<tolvex::workspace_files::ListWorkspaceFilesParams>::schema() {
  using P = tolvex::workspace_files::ListWorkspaceFilesParams;
  static const RecordSchema schema = make_record_schema<P>(
      "ListWorkspaceFilesParams",
      {field<&P::workspace_id>("workspaceId", Presence::Required), field<&P::force_refresh>("forceRefresh")});
  return schema;
}

const tolvex::types::RecordSchema&
tolvex::types::RecordTraits<tolvex::workspace_files::ListDirectoryChildrenParams>::schema() {
  using P = tolvex::workspace_files::ListDirectoryChildrenParams;
  static const RecordSchema schema = make_record_schema<P>(
      "ListDirectoryChildrenParams",
      {field<&P::workspace_id>("workspaceId", Presence::Required), field<&P::path>("path", Presence::Required),
       field<&P::force_refresh>("forceRefresh")});
  return schema;
}

namespace tolvex::workspace_files {

namespace {

using command_registry::loaded;

// Runs fn on the blocking pool and waits; a task that throws answers the
// join text followed by its reason.
template <class F>
auto on_blocking_pool(std::string_view join_text, F&& fn) -> std::invoke_result_t<F> {
  auto result = core::spawn_blocking(std::forward<F>(fn)).wait();
  if (result) return std::move(*result);
  return Err(std::string(join_text) + std::string(result.error().message));
}

Result<WorkspaceFilesResponse> remote_listing(const command_registry::RemoteLink& remote, std::string_view method,
                                              const nlohmann::json& params) {
  auto reply = TRY(remote.call(method, params));
  return types::record_from_json_value<WorkspaceFilesResponse>(reply);
}

}  // namespace

// Bound for the desktop only: the daemon serves these names through methods of
// its own that call the same cores.
Status register_workspace_files(command_registry::Binder& binder, WorkspaceFilesDeps deps) {
  auto workspaces = std::move(deps.workspaces);
  auto remote = std::move(deps.remote);

  TRY((binder.bind_desktop<ListWorkspaceFilesParams, WorkspaceFilesResponse>(
      "list_workspace_files",
      [workspaces, remote](const ListWorkspaceFilesParams& p) -> Result<WorkspaceFilesResponse> {
        bool force = p.force_refresh.value_or(false);
        if (remote.on())
          return remote_listing(remote, "list_workspace_files",
                                nlohmann::json{{"workspaceId", p.workspace_id}, {"forceRefresh", force}});
        auto root = TRY(workspaces::resolve_workspace_root(*TRY(loaded(workspaces)), p.workspace_id));
        return on_blocking_pool("failed to join workspace file scan task: ",
                                [root, force]() -> Result<WorkspaceFilesResponse> {
                                  return list_workspace_files_inner_with_refresh(root, kInitialListingLimit, force);
                                });
      })));

  TRY((binder.bind_desktop<ListDirectoryChildrenParams, WorkspaceFilesResponse>(
      "list_workspace_directory_children",
      [workspaces, remote](const ListDirectoryChildrenParams& p) -> Result<WorkspaceFilesResponse> {
        bool force = p.force_refresh.value_or(false);
        if (remote.on())
          return remote_listing(
              remote, "list_workspace_directory_children",
              nlohmann::json{{"workspaceId", p.workspace_id}, {"path", p.path}, {"forceRefresh", force}});
        auto root = TRY(workspaces::resolve_workspace_root(*TRY(loaded(workspaces)), p.workspace_id));
        return on_blocking_pool("failed to join workspace directory scan task: ",
                                [root, path = p.path, force]() -> Result<WorkspaceFilesResponse> {
                                  return list_workspace_directory_children_inner_with_refresh(
                                      root, path, kChildrenListingLimit, force);
                                });
      })));
  return {};
}

}  // namespace tolvex::workspace_files
