#pragma once
// The terminals of every workspace: the map, the lifecycle gate, the
// per-terminal locks, and the four operations the commands and the run
// console use.
//
//   auto info = TRY(terminal::terminal_open(registry, env, {.workspace_id = "w", .terminal_id = "t1"}));
//   TRY(terminal::terminal_write(registry, "w", "t1", "ls\n"));
//
// Lock order: the gate's read side (open only), the terminal's lock, then one
// of the map, the workspaces or the settings, each briefly, then one part of
// a session.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>

#include "core/env.h"
#include "core/result.h"
#include "core/sync.h"
#include "terminal/session.h"
#include "types/json_codec.h"

namespace tolvex::types {
struct AppSettings;
}

namespace tolvex::terminal {

enum class TerminalKind { Shell, Claude };

// What a terminal_open asks for, as the command reads it.
struct TerminalOpenRequest {
  std::string workspace_id;
  std::string terminal_id;
  std::uint32_t cols = 80;
  std::uint32_t rows = 24;
  std::optional<std::string> kind;
  std::optional<std::string> model;
};

struct TerminalSessionInfo {
  std::string id;
};

// Claude terminals that live in the daemon in remote mode. Each member may be
// empty: then there are none (no lease is ever found).
struct RemoteClaudeTerminals {
  std::function<Result<std::string>(const TerminalOpenRequest&, std::optional<std::string> model)> open;
  // Whether a lease exists under the workspace and terminal id.
  std::function<bool(const std::string&, const std::string&)> has_lease;
  std::function<Status(const std::string&, const std::string&, const std::string& data)> write;
  std::function<Status(const std::string&, const std::string&, std::uint16_t cols, std::uint16_t rows)> resize;
  // True when a lease existed and is now gone.
  std::function<Result<bool>(const std::string&, const std::string&)> close_if_present;
  // Closes the workspace's remote terminals (all of them for none); reports nothing.
  std::function<void(const std::optional<std::string>& workspace_id)> cleanup;
  // The settings now name another daemon or local mode: every remote terminal
  // is closed in its daemon and ends ("endpoint_changed", "local_mode").
  std::function<void(const types::AppSettings& settings)> retire_for_settings;
};

class TerminalRegistry : public std::enable_shared_from_this<TerminalRegistry> {
 public:
  core::Synchronized<std::map<std::string, std::shared_ptr<TerminalSession>>> sessions;
  RemoteClaudeTerminals remote;

  // The lock of one terminal key, made on first use and kept while some
  // request holds it.
  std::shared_ptr<std::mutex> open_lock(const std::string& key);

  // Read side: an open. Write side: a workspace removal or the exit clean-up.
  std::shared_mutex gate;
  bool shutting_down = false;  // under the gate; set once, never cleared

 private:
  std::mutex locks_mutex_;
  std::map<std::string, std::weak_ptr<std::mutex>> locks_;
};

// What an open needs from the program.
struct TerminalEnvironment {
  std::function<std::optional<std::string>(const std::string& workspace_id)> workspace_path;
  std::function<types::AppSettings()> settings;
  std::function<bool()> remote_mode;
  std::shared_ptr<event_sink::EventSink> sink;
  std::shared_ptr<event_sink::FrontendEmitter> emitter;
};

// Parses the kind: absent or blank is a shell; else exactly "shell" or "claude" after trimming.
Result<TerminalKind> parse_terminal_kind(const std::optional<std::string>& kind);
// The Claude model, trimmed; none when absent or blank.
Result<std::optional<std::string>> parse_claude_terminal_model(TerminalKind kind,
                                                               const std::optional<std::string>& model);

struct TerminalLaunchSpec {
  std::string program;
  std::vector<std::string> args;
  std::string label;
};
TerminalLaunchSpec build_terminal_launch_spec(TerminalKind kind, const std::optional<std::string>& model,
                                              const types::AppSettings& settings);
// LC_ALL, else LANG, kept when it names UTF-8; else "C.UTF-8".
std::string resolve_locale(const env::EnvMap& env);

Result<TerminalSessionInfo> terminal_open(TerminalRegistry& registry, const TerminalEnvironment& env,
                                          const TerminalOpenRequest& request);
Status terminal_write(TerminalRegistry& registry, const std::string& workspace_id, const std::string& terminal_id,
                      const std::string& data);
Status terminal_resize(TerminalRegistry& registry, const std::string& workspace_id, const std::string& terminal_id,
                       std::uint32_t cols, std::uint32_t rows);
Status terminal_close(TerminalRegistry& registry, const std::string& workspace_id, const std::string& terminal_id);

// The live local session under a key; a dead entry found is dropped.
std::shared_ptr<TerminalSession> get_live_local_terminal_session(TerminalRegistry& registry, const std::string& key);

// The held write side of the gate: opens wait while it is held.
using RemovalGuard = std::unique_lock<std::shared_mutex>;
// For a workspace removal; fails once the program began to exit.
Result<RemovalGuard> begin_terminal_removal(TerminalRegistry& registry);
// Ends every terminal of the workspace, remote ones first. Never fails.
void cleanup_terminal_sessions_for_workspace(TerminalRegistry& registry, const std::string& workspace_id);
// At exit: shuts the gate for good and ends every terminal.
void cleanup_all_terminal_sessions(TerminalRegistry& registry);

}  // namespace tolvex::terminal

TOLVEX_DECLARE_RECORD(tolvex::terminal::TerminalSessionInfo);
