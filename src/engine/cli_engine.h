#pragma once
// The one shape of an engine that runs a CLI child per turn (Claude today;
// Gemini and OpenCode take it when they land). The engine manager holds one
// per EngineType; each engine keeps one session per workspace and publishes
// every turn event of its sessions on one core::Broadcast.
//
//   CliEngine& claude = *manager.engine(EngineType::Claude);
//   auto events = claude.subscribe();                 // every workspace's turns
//   auto session = claude.session_for("ws-1", "/path/to/ws");
//   auto text = session->send(params, "turn-1");      // blocks for the turn
//   while (auto e = events.receive(core::Deadline::zero())) ...

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/channel.h"
#include "core/result.h"
#include "engine/engine_types.h"
#include "engine/events.h"

namespace tolvex::core {
class Scheduler;
}

namespace tolvex::engine {

// When each milestone of the attempt that produced an event was reached, in
// milliseconds since the Unix epoch.
struct StreamTiming {
  std::uint64_t stdout_received_at_ms = 0;
  std::optional<std::uint64_t> process_spawn_started_at_ms;
  std::optional<std::uint64_t> process_spawned_at_ms;
  std::optional<std::uint64_t> stdin_write_started_at_ms;
  std::optional<std::uint64_t> stdin_closed_at_ms;
  std::optional<std::uint64_t> turn_started_at_ms;
  std::optional<std::uint64_t> first_stdout_line_at_ms;
  std::optional<std::uint64_t> first_valid_stream_event_at_ms;
  std::optional<std::uint64_t> first_text_delta_at_ms;
  std::uint64_t session_emitted_at_ms = 0;
};

// One event of one turn, as a session publishes it.
struct TurnEvent {
  std::string turn_id;
  EngineEvent event;
  std::optional<StreamTiming> timing;
};

// A turn's forwarder takes only its own turn's events off a session's
// broadcast (core::Broadcast::receive_keyed).
inline std::string_view broadcast_key(const TurnEvent& item) { return item.turn_id; }

// How a resume after the user answered an agent's question went.
struct QuestionResumeDiagnostic {
  std::string workspace_id;
  std::string turn_id;
  std::optional<std::string> thread_id;
  std::optional<std::string> request_id;
  std::optional<std::string> error;
  bool success = false;
};
using QuestionDiagnosticSink = std::function<void(const QuestionResumeDiagnostic&)>;

// A workspace's session of one engine. Calls block for the length of the
// turn; any number of threads may use one session.
class EngineSession {
 public:
  virtual ~EngineSession() = default;
  virtual const std::string& workspace_id() const = 0;
  // The events of this session's turns from now on.
  virtual core::Broadcast<TurnEvent>::Receiver subscribe() = 0;
  // Runs one turn to its end: the assistant's text, or the error the turn's
  // last event carried.
  virtual Result<std::string> send(const SendMessageParams& params, const std::string& turn_id) = 0;
  // Stops every running turn of the session.
  virtual Status interrupt() = 0;
  virtual Status interrupt_turn(const std::string& turn_id) = 0;
  // The program is exiting: every running turn stops, and a turn still
  // starting has its child ended as it comes, so no child outlives the exit.
  virtual void close() = 0;
};

class CliEngine {
 public:
  virtual ~CliEngine() = default;
  virtual EngineType type() const = 0;

  // The workspace's session, made on first use with the configuration of the
  // moment; concurrent first calls get the same one.
  virtual std::shared_ptr<EngineSession> session_for(const std::string& workspace_id,
                                                     const std::filesystem::path& workspace_path) = 0;
  // The workspace's session if there is one.
  virtual std::shared_ptr<EngineSession> find(const std::string& workspace_id) = 0;
  // Takes the workspace's session out, disposes and interrupts it: none when
  // there was no session, else the interrupt's outcome.
  virtual std::optional<Status> remove(const std::string& workspace_id) = 0;
  // The workspaces with a live session.
  virtual std::vector<std::string> list() = 0;
  // At exit: closes every session (EngineSession::close), and the sessions
  // made from now on are born closed.
  virtual void close_all() = 0;
  // The configuration of the sessions made from now on.
  virtual void set_configuration(const EngineConfig& config) = 0;
  // Every turn event of every session of this engine, from now on.
  virtual core::Broadcast<TurnEvent>::Receiver subscribe() = 0;

  // Periodic clean-up of lost children on the program's scheduler while the
  // engine lives; nothing for an engine that leaves none.
  virtual void start_reaper(core::Scheduler&) {}
  // Where question-resume outcomes go (the pool's counters).
  virtual void set_question_resume_sink(QuestionDiagnosticSink) {}
  // A session of this engine's history was deleted: nothing prepared or
  // remembered may point at it any more.
  virtual void forget_deleted_session(const std::string&) {}
};

}  // namespace tolvex::engine
