/*
 * Registers the commands for client stores, input history, organisation files, policy-governed
 * files and the Codex configuration. The handlers read their parameters first and leave through
 * TRY at the first error, so a bad parameter is answered before anything is written. Client store
 * and input history commands are synchronous, the others asynchronous. Only file_read and
 * file_write look at the backend mode, and either forward to the daemon or work on local files.
 * register_storage_commands runs the group functions first and stops at the first registration
 * that fails.
 */
#include "command_registry/storage_commands.h"

#include "claude_home/claude_home.h"
#include "client_storage/client_storage.h"
#include "codex/config.h"
#include "codex/home.h"
#include "command_registry/file_commands.h"
#include "files/commands.h"
#include "input_history/input_history.h"
#include "org_config/org_config.h"
#include "state/app_state.h"
#include "types/settings_enums.h"

namespace tolvex::command_registry {

using files::policy::FileKind;
using files::policy::FileScope;
using nlohmann::json;

namespace {

// Reads the setting anew on each call, so a changed backend mode applies from the next file
// command on.
bool is_remote_mode(const state::AppState& state) {
  return state.app_settings.with([](const types::AppSettings& s) { return s.backend_mode == types::BackendMode::Remote; });
}

Result<json> call_remote(const CommandCall& call, std::string_view method, const json& params) {
  // Checked first so that a missing remote backend becomes an error answer instead of a call
  // through an empty function.
  if (!call.services().call_remote) return Err("remote backend is not available in this build");
  return call.services().call_remote(method, params);
}

// The folder of a registered workspace, copied out under the map's lock.
files::WorkspacePathLookup workspace_paths(const std::shared_ptr<state::AppState>& state) {
  // The lambda holds its own shared pointer, so the state lives as long as the lookup does.
  return [state](const std::string& id) -> std::optional<std::string> {
    return state->workspaces.with([&](const storage::WorkspaceMap& map) -> std::optional<std::string> {
      auto it = map.find(id);
      if (it == map.end()) return std::nullopt;
      return it->second.path;
    });
  };
}

json remote_file_params(FileScope scope, FileKind kind, const std::optional<std::string>& workspace_id) {
  json params = json::object();
  params["scope"] = std::string(files::policy::to_string(scope));
  params["kind"] = std::string(files::policy::to_string(kind));
  // Without a workspace id the key is still sent, with null as its value.
  params["workspaceId"] = workspace_id ? json(*workspace_id) : json(nullptr);
  return params;
}

// Where config.toml of the default Codex home stands, and what it says about
// unified exec; no Codex home reads as no file.
Result<types::CodexUnifiedExecExternalStatus> unified_exec_status() {
  types::CodexUnifiedExecExternalStatus status;
  // Set ahead of the early return, so it is true even when there is no Codex home.
  status.official_default_enabled = true;
  auto home = codex::home::resolve_default_codex_home();
  if (!home) return status;
  status.config_path = (*home / "config.toml").string();
  // From here on a failed inspection fails the whole command; only a missing home gives a partly
  // filled status.
  auto found = TRY(codex::config::inspect_unified_exec_override());
  status.has_explicit_unified_exec = found.has_explicit;
  status.explicit_unified_exec_value = found.value;
  return status;
}

// Shared by the commands that read, set and clear the override. The last two call it after their
// change, so their answer is inspected afresh and not assumed from the request.
Result<json> status_answer() { return types::to_parsed_value(TRY(unified_exec_status())); }

}  // namespace

Status register_client_store_commands(CommandRegistry& registry) {
  TRY(registry.add_sync("client_store_read", [](CommandCall& call) -> CommandAnswer {
    auto store = TRY(call.param<std::string>("store"));
    return client_storage::client_store_read(store);
  }));
  TRY(registry.add_sync("client_store_write", [](CommandCall& call) -> CommandAnswer {
    auto store = TRY(call.param<std::string>("store"));
    auto data = TRY(call.param<json>("data"));
    TRY(client_storage::client_store_write(store, data));
    return nullptr;
  }));
  TRY(registry.add_sync("client_store_patch", [](CommandCall& call) -> CommandAnswer {
    auto store = TRY(call.param<std::string>("store"));
    auto patch = TRY(call.param<json>("patch"));
    TRY(client_storage::client_store_patch(store, patch));
    return nullptr;
  }));
  TRY(registry.add_sync("client_panel_lock_password_read", [](CommandCall&) -> CommandAnswer {
    auto password = TRY(client_storage::client_panel_lock_password_read());
    // No password answers null, while a failed read has already left through TRY as an error.
    return password ? json(*password) : json(nullptr);
  }));
  TRY(registry.add_sync("client_panel_lock_password_write", [](CommandCall& call) -> CommandAnswer {
    auto password = TRY(call.param<std::string>("password"));
    TRY(client_storage::client_panel_lock_password_write(password));
    return nullptr;
  }));
  return {};
}

Status register_input_history_commands(CommandRegistry& registry) {
  TRY(registry.add_sync("input_history_read",
                        [](CommandCall&) -> CommandAnswer { return input_history::input_history_read(); }));
  TRY(registry.add_sync("input_history_record", [](CommandCall& call) -> CommandAnswer {
    auto fragments = TRY(call.param<std::vector<std::string>>("fragments"));
    // Recording and deleting answer with the history module's own result, whereas clearing answers
    // null.
    return input_history::input_history_record(fragments);
  }));
  TRY(registry.add_sync("input_history_delete", [](CommandCall& call) -> CommandAnswer {
    auto item = TRY(call.param<std::string>("item"));
    return input_history::input_history_delete(item);
  }));
  TRY(registry.add_sync("input_history_clear", [](CommandCall&) -> CommandAnswer {
    TRY(input_history::input_history_clear());
    return nullptr;
  }));
  return {};
}

Status register_claude_home_commands(CommandRegistry& registry) {
  TRY(registry.add_async("org_config_file_read", [](CommandCall& call) -> CommandAnswer {
    auto kind = TRY(call.param<std::string>("kind"));
    auto response = TRY(org_config::org_config_file_read(kind));
    // Writing the response out as text and parsing it again gives the answer a plain
    // nlohmann::json, whatever JSON type to_json returns.
    return json::parse(org_config::to_json(response).dump());
  }));
  TRY(registry.add_async("org_config_file_write", [](CommandCall& call) -> CommandAnswer {
    auto kind = TRY(call.param<std::string>("kind"));
    auto content = TRY(call.param<std::string>("content"));
    TRY(org_config::org_config_file_write(kind, content));
    return nullptr;
  }));
  TRY(registry.add_async("set_active_vantiro_account", [](CommandCall& call) -> CommandAnswer {
    // A missing accountId and a null one both arrive as nothing, and that is passed on without an
    // error.
    auto account_id = TRY(call.optional_param<std::string>("accountId"));
    return json(TRY(claude_home::set_active_vantiro_account(account_id)));
  }));
  return {};
}

Status register_storage_commands(CommandRegistry& registry) {
  TRY(register_client_store_commands(registry));
  TRY(register_input_history_commands(registry));
  TRY(register_claude_home_commands(registry));
  TRY(registry.add_async("file_read", [](CommandCall& call) -> CommandAnswer {
    auto scope = TRY(call.param<FileScope>("scope"));
    auto kind = TRY(call.param<FileKind>("kind"));
    auto workspace_id = TRY(call.optional_param<std::string>("workspaceId"));
    auto state = TRY(call.state());
    if (is_remote_mode(*state)) {
      auto answer = TRY(call_remote(call, "file_read", remote_file_params(scope, kind, workspace_id)));
      // The daemon's answer is read into the local response type and written out again below, so
      // both modes answer in the same shape and a malformed answer becomes an error.
      auto response = TRY(files::io::text_file_response_from_json(answer));
      return json::parse(files::io::to_json(response).dump());
    }
    // This is the core function of the files namespace, which takes a path lookup, not the one in
    // command_registry that takes the AppState. The lookup lets it find a workspace folder without
    // knowing the state.
    auto response = TRY(files::file_read_core(scope, kind, workspace_id, workspace_paths(state)));
    return json::parse(files::io::to_json(response).dump());
  }));
  TRY(registry.add_async("file_write", [](CommandCall& call) -> CommandAnswer {
    auto scope = TRY(call.param<FileScope>("scope"));
    auto kind = TRY(call.param<FileKind>("kind"));
    auto workspace_id = TRY(call.optional_param<std::string>("workspaceId"));
    auto content = TRY(call.param<std::string>("content"));
    auto state = TRY(call.state());
    if (is_remote_mode(*state)) {
      auto params = remote_file_params(scope, kind, workspace_id);
      // The write sends the same parameters as the read, plus the content.
      params["content"] = content;
      // Only the daemon's error matters here; its answer is dropped, and success is null as in the
      // local case.
      TRY(call_remote(call, "file_write", params));
      return nullptr;
    }
    TRY(files::file_write_core(scope, kind, workspace_id, content, workspace_paths(state)));
    return nullptr;
  }));

  TRY(registry.add_async("get_codex_unified_exec_external_status",
                         [](CommandCall&) -> CommandAnswer { return status_answer(); }));
  TRY(registry.add_async("set_codex_unified_exec_official_override", [](CommandCall& call) -> CommandAnswer {
    auto enabled = TRY(call.param<bool>("enabled"));
    // The change must come before status_answer(), or the answer would show the earlier override.
    TRY(codex::config::write_unified_exec_override(enabled));
    return status_answer();
  }));
  TRY(registry.add_async("restore_codex_unified_exec_official_default", [](CommandCall&) -> CommandAnswer {
    TRY(codex::config::clear_unified_exec_override());
    return status_answer();
  }));
  TRY(registry.add_async("get_codex_config_path", [](CommandCall&) -> CommandAnswer {
    auto home = codex::home::resolve_default_codex_home();
    // A missing Codex home is an error here, while the unified exec status treats it as a normal
    // state and leaves the path unset.
    if (!home) return Err("Unable to resolve CODEX_HOME");
    // The path is only put together, not checked, so the file need not exist.
    return json((*home / "config.toml").string());
  }));
  return {};
}

}  // namespace tolvex::command_registry
