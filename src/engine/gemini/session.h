#pragma once
// The Gemini engine of one workspace. Every turn runs one `gemini` child with
// stream-JSON output: each output line becomes engine events on the session's
// broadcast channel (and on its engine's), the session id the stream reports
// is kept for the next turn's --resume, and reasoning comes from the saved
// chat when the stream has none. A turn ends with the assistant's text or an
// error, already announced as TurnError.
//
//   auto session = GeminiSession::create("ws-1", "/path/to/ws", config);
//   auto events = session->subscribe();
//   auto text = session->send_message(params, "turn-1");   // blocks for the turn
//
// Any number of threads may use one session; turns may run at once.

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/channel.h"
#include "core/child_table.h"
#include "core/process.h"
#include "core/result.h"
#include "core/sync.h"
#include "engine/cli_engine.h"
#include "engine/engine_types.h"
#include "engine/events.h"

namespace tolvex::engine::gemini {

using GeminiTurnEvent = TurnEvent;

inline constexpr std::string_view kSessionStopped = "Session stopped.";

struct GeminiActiveProcessSnapshot {
  std::uint64_t age_ms = 0;
  pid_t pid = 0;
};

class GeminiSession final : public EngineSession, public std::enable_shared_from_this<GeminiSession> {
 public:
  // `engine_events`, when given, also receives every event (its engine's broadcast).
  static std::shared_ptr<GeminiSession> create(std::string workspace_id, std::filesystem::path workspace_path,
                                               std::optional<EngineConfig> config = std::nullopt,
                                               std::shared_ptr<core::Broadcast<TurnEvent>> engine_events = nullptr);
  ~GeminiSession() override;
  GeminiSession(const GeminiSession&) = delete;
  GeminiSession& operator=(const GeminiSession&) = delete;

  const std::string& workspace_id() const override { return workspace_id_; }
  const std::filesystem::path& workspace_path() const { return workspace_path_; }

  core::Broadcast<GeminiTurnEvent>::Receiver subscribe() override { return events_.subscribe(); }
  void emit_turn_event(const std::string& turn_id, EngineEvent event);
  void emit_error(const std::string& turn_id, const std::string& message);

  std::optional<std::string> get_session_id() const { return session_id_.get(); }
  void set_session_id(std::optional<std::string> id) { session_id_.set(std::move(id)); }
  // A deleted chat is not resumed: the next turn starts a new one.
  void forget_deleted_session(const std::string& session_id);

  Result<std::string> send_message(const SendMessageParams& params, const std::string& turn_id);
  Result<std::string> send(const SendMessageParams& params, const std::string& turn_id) override {
    return send_message(params, turn_id);
  }
  // Stops every running turn (its child's whole tree); each turn ends with
  // "Session stopped.".
  Status interrupt() override;
  // From now on a turn's child is ended as it registers; then interrupt().
  void close() override;
  // Stops that turn; an unknown or ended turn is left alone.
  Status interrupt_turn(const std::string& turn_id) override;
  // Ages against `at_ms` (ms since the epoch; now when absent).
  std::vector<GeminiActiveProcessSnapshot> active_process_snapshots(std::optional<std::int64_t> at_ms = std::nullopt);

 private:
  GeminiSession(std::string workspace_id, std::filesystem::path workspace_path, std::optional<EngineConfig> config,
                std::shared_ptr<core::Broadcast<TurnEvent>> engine_events);

  class Turn;
  friend class Turn;


  const std::string workspace_id_;
  const std::filesystem::path workspace_path_;
  const std::optional<std::string> bin_path_;
  const std::optional<std::string> home_dir_;
  const std::optional<std::string> custom_args_;
  core::Broadcast<GeminiTurnEvent> events_{1024};
  std::shared_ptr<core::Broadcast<TurnEvent>> engine_events_;
  core::Synchronized<std::optional<std::string>> session_id_;
  // The running turns' children, by turn id, and the turns an interrupt stopped.
  process::ChildTable children_;
};

}  // namespace tolvex::engine::gemini
