#pragma once
// The bodies of the OpenCode commands, without the enabled check where other
// callers (the session catalog, the daemon) run them too.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/result.h"
#include "types/json_codec.h"
#include "engine/opencode/parse_helpers.h"
#include "engine/opencode/provider_helpers.h"
#include "engine/opencode/runner.h"

namespace tolvex::engine::opencode {

// The answers the commands build (keys in the order they always went out).
struct OpenCodeExportedSession {
  std::string file_path;
  std::string session_id;
};
struct OpenCodeImportedSession {
  std::string output;
  std::optional<std::string> session_id;  // none when OpenCode's output names none
  std::string source;
};
struct OpenCodeSharedSession {
  std::string session_id;
  std::string url;
};
struct OpenCodeDeletedSession {
  bool deleted = true;
  std::string method;  // "cli" or "filesystem"
};
// `opencode mcp list` as it printed it.
struct OpenCodeMcpStatus {
  std::string text;
};
struct OpenCodeMcpToggles {
  bool managed_toggles = true;
  bool mcp_enabled = true;
  std::map<std::string, bool> server_states;
  std::string workspace_id;
};
struct OpenCodeProviderHealth {
  std::string provider;
  bool connected = false;
  std::uint64_t credential_count = 0;
  bool matched = false;
  std::vector<std::string> authenticated_providers;
  std::optional<std::string> error;
};

// Every session OpenCode lists from the workspace's folder (its whole
// project), each with the folder it ran in when the program says.
Result<std::vector<OpenCodeSessionEntry>> opencode_session_list_core(const OpenCodeEnv& env,
                                                                     const std::string& workspace_id);
// The sessions that ran in the workspace's folder or below it.
Result<std::vector<OpenCodeSessionEntry>> opencode_workspace_sessions(const OpenCodeEnv& env,
                                                                      const std::string& workspace_id);
Result<std::string> opencode_stats(const OpenCodeEnv& env, const std::string& workspace_id,
                                   std::optional<std::uint32_t> days);
Result<OpenCodeExportedSession> opencode_export_session(const OpenCodeEnv& env, const std::string& workspace_id,
                                                        const std::string& session_id,
                                                        const std::optional<std::string>& output_path);
// The session's messages as OpenCode exports them ({"info", "messages"}),
// read back into its conversation when it is reopened; nothing is written.
Result<nlohmann::json> opencode_load_session(const OpenCodeEnv& env, const std::string& workspace_id,
                                             const std::string& session_id);
Result<OpenCodeImportedSession> opencode_import_session(const OpenCodeEnv& env, const std::string& workspace_id,
                                               const std::string& source);
Result<OpenCodeSharedSession> opencode_share_session(const OpenCodeEnv& env, const std::string& workspace_id,
                                              const std::string& session_id);

// Counts the changes this program made to OpenCode's stored sessions (a
// delete or an import, whichever store it reached): a listing kept from
// before a change is not used after it.
std::uint64_t opencode_store_changes();

Result<OpenCodeDeletedSession> opencode_delete_session_core(const OpenCodeEnv& env, const std::string& workspace_id,
                                                    const std::string& session_id);
// Removes the session from OpenCode's stored data: session folders, the
// `session` row of each opencode.db (its messages and parts go with it) and
// the storage entries.
Status delete_opencode_session_files(const std::string& workspace_path, const std::string& session_id,
                                     const std::optional<EngineConfig>& config);
// True when something was removed.
Result<bool> delete_path_if_exists(const std::filesystem::path& path);
// Downloads as `xdg-user-dir DOWNLOAD` names it, else ~/Downloads.
std::filesystem::path downloads_folder();

std::vector<OpenCodeProviderOption> opencode_provider_catalog(const OpenCodeEnv& env, const std::string& workspace_path);
Result<std::vector<OpenCodeAgentEntry>> opencode_agents_list(const OpenCodeEnv& env, bool refresh);
Result<std::vector<OpenCodeCommandEntry>> opencode_commands_list(const OpenCodeEnv& env, bool refresh);
// Forgets the cached lists (tests).
void clear_opencode_list_caches();

Result<OpenCodeMcpStatus> opencode_mcp_status(const OpenCodeEnv& env, const std::string& workspace_id);
struct McpToggleView {
  std::vector<OpenCodeMcpServerState> servers;
  bool mcp_enabled = true;
  std::map<std::string, bool> overrides;
};
McpToggleView apply_mcp_toggle_state(const std::string& workspace_id, std::vector<OpenCodeMcpServerState> servers);
OpenCodeMcpToggles opencode_mcp_toggle(const std::string& workspace_id, const std::optional<std::string>& server_name,
                                   std::optional<bool> enabled, std::optional<bool> global_enabled);
// Called when a workspace is removed: its switches start afresh.
void clear_mcp_toggle_state(const std::string& workspace_id);

Result<OpenCodeProviderHealth> load_opencode_provider_health(const OpenCodeEnv& env, const std::string& workspace_id,
                                                             const std::optional<std::string>& provider);

}  // namespace tolvex::engine::opencode

TOLVEX_DECLARE_RECORD(tolvex::engine::opencode::OpenCodeExportedSession);
TOLVEX_DECLARE_RECORD(tolvex::engine::opencode::OpenCodeImportedSession);
TOLVEX_DECLARE_RECORD(tolvex::engine::opencode::OpenCodeSharedSession);
TOLVEX_DECLARE_RECORD(tolvex::engine::opencode::OpenCodeDeletedSession);
TOLVEX_DECLARE_RECORD(tolvex::engine::opencode::OpenCodeMcpStatus);
TOLVEX_DECLARE_RECORD(tolvex::engine::opencode::OpenCodeMcpToggles);
TOLVEX_DECLARE_RECORD(tolvex::engine::opencode::OpenCodeProviderHealth);
