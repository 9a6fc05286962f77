#pragma once
// The OpenCode engine of one workspace. Every turn runs one
// `opencode run --format json` child in the workspace folder; each stdout
// line becomes engine events on the session's broadcast channel (and its
// engine's), and the turn ends with the answer text or an error.
//
//   auto session = OpenCodeSession::create("ws-1", "/path/to/ws", config);
//   auto events = session->subscribe();
//   auto text = session->send_message(params, "turn-1");  // blocks for the turn
//
// Around the program the runner adds heartbeats while nothing shows, a paced
// first answer block, running tools' output, an idle watch and a time limit.
// Any number of threads may use one session; its maps each have their own
// lock, held for one operation and never across a wait.

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <shared_mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/channel.h"
#include "core/child_table.h"
#include "core/deadline.h"
#include "core/process.h"
#include "core/result.h"
#include "core/sync.h"
#include "engine/cli_engine.h"
#include "engine/engine_types.h"

namespace tolvex::engine::opencode {

inline constexpr core::NamedTimeout kTurnTimeLimit{"opencode.turn_limit", std::chrono::seconds(1200)};
inline constexpr core::NamedTimeout kIdleLimit{"opencode.idle", std::chrono::seconds(300)};
// Silence after answer text with no tool running and no completion seen.
inline constexpr core::NamedTimeout kIdleAfterText{"opencode.idle_after_text", std::chrono::seconds(15)};
// The longest wait for one line; a heartbeat follows each empty wait.
inline constexpr core::NamedTimeout kLineWait{"opencode.line_wait", std::chrono::seconds(5)};
inline constexpr core::NamedTimeout kTextPacing{"opencode.text_pacing", std::chrono::milliseconds(24)};
inline constexpr core::NamedTimeout kTerminateGrace{"opencode.terminate_grace", std::chrono::milliseconds(150)};
inline constexpr core::NamedTimeout kPreflightTimeout{"opencode.preflight", std::chrono::seconds(3)};
// How long stderr may stay open after the child exited (a tool holding it).
inline constexpr core::NamedTimeout kStderrDrain{"opencode.stderr_drain", std::chrono::seconds(2)};

using OpenCodeTurnEvent = TurnEvent;

class OpenCodeSession final : public EngineSession, public std::enable_shared_from_this<OpenCodeSession> {
 public:
  // `engine_events`, when given, also receives every event (its engine's broadcast).
  static std::shared_ptr<OpenCodeSession> create(std::string workspace_id, std::filesystem::path workspace_path,
                                                 std::optional<EngineConfig> config = std::nullopt,
                                                 std::shared_ptr<core::Broadcast<TurnEvent>> engine_events = nullptr);
  // Ends the children still held.
  ~OpenCodeSession() override;
  OpenCodeSession(const OpenCodeSession&) = delete;
  OpenCodeSession& operator=(const OpenCodeSession&) = delete;

  const std::string& workspace_id() const override { return workspace_id_; }
  core::Broadcast<OpenCodeTurnEvent>::Receiver subscribe() override { return events_.subscribe(); }
  Result<std::string> send(const SendMessageParams& params, const std::string& turn_id) override {
    return send_message(params, turn_id);
  }
  Result<std::string> send_message(const SendMessageParams& params, const std::string& turn_id);
  Status interrupt() override;
  // From now on a turn's child is ended as it registers; then interrupt().
  void close() override;
  Status interrupt_turn(const std::string& turn_id) override;

  std::optional<std::string> get_session_id() const { return session_id_.get(); }
  // The pid of each running child and the milliseconds since it was
  // registered, at `at_ms` (ms since the epoch; now when absent).
  std::vector<std::pair<pid_t, std::uint64_t>> active_process_snapshot(std::optional<std::uint64_t> at_ms = std::nullopt);

  void emit_turn_event(const std::string& turn_id, EngineEvent event);
  void emit_error(const std::string& turn_id, const std::string& message);

  // The child's command: argv, environment, folder.
  Result<process::SpawnOptions> build_command(const SendMessageParams& params) const;
  static std::string build_prompt(const SendMessageParams& params);
  static bool has_proxy_env();
  // Ends the child's whole tree (bash tools run in sessions of their own).
  Status terminate_child_process(const std::string& turn_id, std::unique_ptr<process::Child> child);

 private:
  OpenCodeSession(std::string workspace_id, std::filesystem::path workspace_path, std::optional<EngineConfig> config,
                  std::shared_ptr<core::Broadcast<TurnEvent>> engine_events);

  class TurnRunner;
  friend class TurnRunner;


  const std::string workspace_id_;
  const std::filesystem::path workspace_path_;
  const std::optional<std::string> bin_path_;
  const std::optional<std::string> home_dir_;
  const std::optional<std::string> custom_args_;

  core::Broadcast<OpenCodeTurnEvent> events_{1024};
  const std::shared_ptr<core::Broadcast<TurnEvent>> engine_events_;
  core::Synchronized<std::optional<std::string>, std::shared_mutex> session_id_;
  core::Synchronized<std::map<std::string, std::string>> session_models_;
  core::Synchronized<std::map<std::string, std::string>> tool_output_snapshots_;
  // The running turns' children, by turn id, and the turns an interrupt stopped.
  process::ChildTable children_;
};

// The OpenCode engine in the engines' one shape: one session per workspace.
std::unique_ptr<CliEngine> make_opencode_engine();

}  // namespace tolvex::engine::opencode
