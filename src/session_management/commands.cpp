#include "session_management/commands.h"

#include <nlohmann/json.hpp>

#include "local_usage/blocking.h"
#include "session_management/folders.h"
#include "session_management/metadata_store.h"
#include "types/json_io.h"

namespace tolvex::session_management {

struct WorkspaceIdParams {
  std::string workspace_id;
};
struct CreateFolderParams {
  std::string workspace_id;
  std::string name;
  std::optional<std::string> parent_id;
};
struct RenameFolderParams {
  std::string workspace_id;
  std::string folder_id;
  std::string name;
};
struct MoveFolderParams {
  std::string workspace_id;
  std::string folder_id;
  std::optional<std::string> parent_id;
};
struct FolderIdParams {
  std::string workspace_id;
  std::string folder_id;
};
struct RecordAutoSessionParams {
  std::string workspace_id;
  std::string session_id;
  AutoSessionMetadata metadata;
};

}  // namespace tolvex::session_management

namespace sm = tolvex::session_management;
TOLVEX_DECLARE_RECORD(sm::WorkspaceIdParams);
TOLVEX_DECLARE_RECORD(sm::CreateFolderParams);
TOLVEX_DECLARE_RECORD(sm::RenameFolderParams);
TOLVEX_DECLARE_RECORD(sm::MoveFolderParams);
TOLVEX_DECLARE_RECORD(sm::FolderIdParams);
TOLVEX_DECLARE_RECORD(sm::RecordAutoSessionParams);

namespace tolvex::types {
const RecordSchema& RecordTraits<sm::WorkspaceIdParams>::schema() {
  using R = sm::WorkspaceIdParams;
  static const RecordSchema s =
      make_record_schema<R>("WorkspaceIdParams", {field<&R::workspace_id>("workspaceId", Presence::Required)});
  return s;
}
const RecordSchema& RecordTraits<sm::CreateFolderParams>::schema() {
  using R = sm::CreateFolderParams;
  static const RecordSchema s = make_record_schema<R>(
      "CreateFolderParams", {field<&R::workspace_id>("workspaceId", Presence::Required),
                             field<&R::name>("name", Presence::Required), field<&R::parent_id>("parentId")});
  return s;
}
const RecordSchema& RecordTraits<sm::RenameFolderParams>::schema() {
  using R = sm::RenameFolderParams;
  static const RecordSchema s = make_record_schema<R>(
      "RenameFolderParams", {field<&R::workspace_id>("workspaceId", Presence::Required),
                             field<&R::folder_id>("folderId", Presence::Required),
                             field<&R::name>("name", Presence::Required)});
  return s;
}
const RecordSchema& RecordTraits<sm::MoveFolderParams>::schema() {
  using R = sm::MoveFolderParams;
  static const RecordSchema s = make_record_schema<R>(
      "MoveFolderParams", {field<&R::workspace_id>("workspaceId", Presence::Required),
                           field<&R::folder_id>("folderId", Presence::Required), field<&R::parent_id>("parentId")});
  return s;
}
const RecordSchema& RecordTraits<sm::FolderIdParams>::schema() {
  using R = sm::FolderIdParams;
  static const RecordSchema s = make_record_schema<R>(
      "FolderIdParams", {field<&R::workspace_id>("workspaceId", Presence::Required),
                         field<&R::folder_id>("folderId", Presence::Required)});
  return s;
}
const RecordSchema& RecordTraits<sm::RecordAutoSessionParams>::schema() {
  using R = sm::RecordAutoSessionParams;
  static const RecordSchema s = make_record_schema<R>(
      "RecordAutoSessionParams", {field<&R::workspace_id>("workspaceId", Presence::Required),
                                  field<&R::session_id>("sessionId", Presence::Required),
                                  field<&R::metadata>("metadata", Presence::Required)});
  return s;
}
}  // namespace tolvex::types

namespace tolvex::session_management {

using command_registry::loaded;
using nlohmann::json;

namespace {

json json_or_null(const std::optional<std::string>& text) { return text ? json(*text) : json(nullptr); }

// The daemon's answer read as the command's own record.
template <class T>
Result<T> forward_session_management_remote(const command_registry::RemoteLink& remote, std::string_view method,
                                            const json& params) {
  auto answer = TRY(remote.call(method, params));
  return types::record_from_json_value<T>(answer);
}

// A folder change of one registered workspace, on the blocking pool.
template <class T, class Change>
Result<T> change_workspace_folders(const SessionManagementDeps& deps, const std::string& raw_workspace_id,
                                   Change change) {
  auto workspace_id = TRY(normalize_workspace_id(raw_workspace_id));
  TRY(ensure_workspace_exists(*TRY(loaded(deps.workspaces)), workspace_id));
  return local_usage::run_blocking([storage_path = deps.storage_path, workspace_id, change]() -> Result<T> {
    return with_catalog_metadata_mutation(storage_path, workspace_id,
                                          [&](WorkspaceSessionCatalogMetadata& m) { return change(m, workspace_id); });
  });
}

Status register_folder_commands(command_registry::Binder& binder, const std::shared_ptr<SessionManagementDeps>& deps) {
  TRY((binder.bind<WorkspaceIdParams, WorkspaceSessionFolderTree>(
      "list_workspace_session_folders", [deps](const WorkspaceIdParams& p) -> Result<WorkspaceSessionFolderTree> {
        if (deps->remote.on())
          return forward_session_management_remote<WorkspaceSessionFolderTree>(
              deps->remote, "list_workspace_session_folders", json{{"workspaceId", p.workspace_id}});
        auto workspace_id = TRY(normalize_workspace_id(p.workspace_id));
        TRY(ensure_workspace_exists(*TRY(loaded(deps->workspaces)), workspace_id));
        auto metadata = TRY(read_catalog_metadata(deps->storage_path, workspace_id));
        return folder_tree_of(metadata, workspace_id);
      })));
  TRY((binder.bind<CreateFolderParams, WorkspaceSessionFolderMutation>(
      "create_workspace_session_folder",
      [deps](const CreateFolderParams& p) -> Result<WorkspaceSessionFolderMutation> {
        if (deps->remote.on())
          return forward_session_management_remote<WorkspaceSessionFolderMutation>(
              deps->remote, "create_workspace_session_folder",
              json{{"workspaceId", p.workspace_id}, {"name", p.name}, {"parentId", json_or_null(p.parent_id)}});
        auto workspace_id = TRY(normalize_workspace_id(p.workspace_id));
        TRY(ensure_workspace_exists(*TRY(loaded(deps->workspaces)), workspace_id));
        auto name = TRY(normalize_folder_name(p.name));
        auto parent = TRY(normalize_optional_folder_id(p.parent_id));
        auto folder = TRY(change_workspace_folders<WorkspaceSessionFolder>(
            *deps, workspace_id, [name, parent](WorkspaceSessionCatalogMetadata& m, const std::string& workspace) {
              return create_folder_in(m, workspace, name, parent);
            }));
        return WorkspaceSessionFolderMutation{std::move(folder)};
      })));
  TRY((binder.bind<RenameFolderParams, WorkspaceSessionFolderMutation>(
      "rename_workspace_session_folder",
      [deps](const RenameFolderParams& p) -> Result<WorkspaceSessionFolderMutation> {
        if (deps->remote.on())
          return forward_session_management_remote<WorkspaceSessionFolderMutation>(
              deps->remote, "rename_workspace_session_folder",
              json{{"workspaceId", p.workspace_id}, {"folderId", p.folder_id}, {"name", p.name}});
        auto workspace_id = TRY(normalize_workspace_id(p.workspace_id));
        TRY(ensure_workspace_exists(*TRY(loaded(deps->workspaces)), workspace_id));
        auto folder_id = TRY(normalize_folder_id(p.folder_id));
        auto name = TRY(normalize_folder_name(p.name));
        auto folder = TRY(change_workspace_folders<WorkspaceSessionFolder>(
            *deps, workspace_id, [folder_id, name](WorkspaceSessionCatalogMetadata& m, const std::string&) {
              return rename_folder_in(m, folder_id, name);
            }));
        return WorkspaceSessionFolderMutation{std::move(folder)};
      })));
  TRY((binder.bind<MoveFolderParams, WorkspaceSessionFolderMutation>(
      "move_workspace_session_folder", [deps](const MoveFolderParams& p) -> Result<WorkspaceSessionFolderMutation> {
        if (deps->remote.on())
          return forward_session_management_remote<WorkspaceSessionFolderMutation>(
              deps->remote, "move_workspace_session_folder",
              json{{"workspaceId", p.workspace_id},
                   {"folderId", p.folder_id},
                   {"parentId", json_or_null(p.parent_id)}});
        auto workspace_id = TRY(normalize_workspace_id(p.workspace_id));
        TRY(ensure_workspace_exists(*TRY(loaded(deps->workspaces)), workspace_id));
        auto folder_id = TRY(normalize_folder_id(p.folder_id));
        auto parent = TRY(normalize_optional_folder_id(p.parent_id));
        auto folder = TRY(change_workspace_folders<WorkspaceSessionFolder>(
            *deps, workspace_id, [folder_id, parent](WorkspaceSessionCatalogMetadata& m, const std::string&) {
              return move_folder_in(m, folder_id, parent);
            }));
        return WorkspaceSessionFolderMutation{std::move(folder)};
      })));
  TRY((binder.bind<FolderIdParams, void>("delete_workspace_session_folder", [deps](const FolderIdParams& p) -> Status {
    if (deps->remote.on()) {
      TRY(deps->remote.call("delete_workspace_session_folder",
                            json{{"workspaceId", p.workspace_id}, {"folderId", p.folder_id}}));
      return {};
    }
    auto workspace_id = TRY(normalize_workspace_id(p.workspace_id));
    TRY(ensure_workspace_exists(*TRY(loaded(deps->workspaces)), workspace_id));
    auto folder_id = TRY(normalize_folder_id(p.folder_id));
    return change_workspace_folders<void>(*deps, workspace_id,
                                          [folder_id](WorkspaceSessionCatalogMetadata& m, const std::string&) {
                                            return delete_folder_in(m, folder_id);
                                          });
  })));
  return {};
}

}  // namespace

Status register_session_management(command_registry::Binder& binder, SessionManagementDeps deps) {
  auto shared = std::make_shared<SessionManagementDeps>(std::move(deps));
  TRY(register_folder_commands(binder, shared));
  // Local also in remote mode: the mark belongs to this machine's sessions.
  TRY((binder.bind<RecordAutoSessionParams, void>(
      "record_auto_session_metadata", [shared](const RecordAutoSessionParams& p) -> Status {
        auto& workspaces = *TRY(loaded(shared->workspaces));
        return local_usage::run_blocking([storage_path = shared->storage_path, &workspaces, p]() -> Status {
          return record_auto_session_metadata_core(storage_path, workspaces, p.workspace_id, p.session_id, p.metadata);
        });
      })));
  return {};
}

}  // namespace tolvex::session_management
