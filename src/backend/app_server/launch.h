#pragma once
// Starting a workspace's `codex app-server` child: the checks before the
// spawn, the child's command line, environment and process group, and the
// "initialize" / "initialized" handshake. A caller gets the session only once
// the child has answered; it then attaches the runtime pool itself.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "backend/app_server/session.h"
#include "agent_cli/codex_launch.h"
#include "core/env.h"
#include "core/result.h"
#include "event_sink/event_sink.h"
#include "types/workspace.h"

namespace tolvex::backend::app_server {

inline constexpr core::NamedTimeout kHandshakeTimeout{"app_server.handshake", std::chrono::seconds(15)};

inline constexpr std::string_view kClientName = "codex-tui";
inline constexpr std::string_view kFallbackClientVersion = "0.137.0";
inline constexpr std::string_view kHandshakeTimeoutText =
    "Codex app-server did not respond to initialize. Check that `codex app-server` works in Terminal.";

using SessionPtr = std::shared_ptr<WorkspaceSession>;

// The checks (installation, app-server probe), the launch context, then one
// attempt. The entry's own binary wins over `codex_bin` unless it is blank.
Result<SessionPtr> spawn_workspace_session_with_launch_options(
    types::WorkspaceEntry entry, std::optional<std::string> codex_bin, std::optional<std::string> codex_args,
    std::optional<std::string> codex_home, std::shared_ptr<event_sink::EventSink> event_sink,
    double auto_compaction_threshold_percent, bool auto_compaction_enabled,
    agent_cli::CodexAppServerLaunchOptions launch_options);

// The same with the options of a settings restart (console hidden, the
// injected developer instructions on, not non-interactive), introducing
// itself under `client_version` when given.
Result<SessionPtr> spawn_workspace_session_with_auto_compaction_threshold(
    types::WorkspaceEntry entry, std::optional<std::string> codex_bin, std::optional<std::string> codex_args,
    std::optional<std::string> codex_home, std::shared_ptr<event_sink::EventSink> event_sink,
    double auto_compaction_threshold_percent, bool auto_compaction_enabled,
    std::optional<std::string> client_version = std::nullopt);

// One attempt: spawn, session, its tasks, handshake, "codex/connected".
Result<SessionPtr> spawn_workspace_session_once(std::shared_ptr<event_sink::EventSink> event_sink,
                                                types::WorkspaceEntry entry, std::optional<std::string> codex_args,
                                                std::optional<std::string> codex_home,
                                                const agent_cli::CodexLaunchContext& launch_context,
                                                double auto_compaction_threshold_percent,
                                                bool auto_compaction_enabled,
                                                const agent_cli::CodexAppServerLaunchOptions& launch_options);

// TERM_PROGRAM and TERM_PROGRAM_VERSION as the application has them (trimmed),
// else "Apple_Terminal" and "470.2".
void apply_codex_tui_compatible_terminal_env(env::EnvMap& env);
// The variable trimmed; absent, not valid UTF-8 or blank gives none.
std::optional<std::string> non_empty_env_var(std::string_view name);
// The version `--version` prints, else "0.137.0".
std::string resolve_codex_tui_compatible_client_version(const agent_cli::CodexLaunchContext& launch_context);
// The last word that starts with a digit once its leading "v"s are gone.
std::optional<std::string> parse_codex_cli_version(std::string_view text);

// The "initialize" request of the handshake.
nlohmann::json build_initialize_params(std::string_view client_version);

}  // namespace tolvex::backend::app_server
