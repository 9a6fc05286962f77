#pragma once
// Carries one Claude turn's events from the session's broadcast to the front
// end as app-server notifications, keeping the runtime pool's Claude row of
// the workspace busy while the turn runs.
//
//   ClaudeForwarderState state(turn_id, thread_id, item_id, reasoning_item_id);
//   bool terminal = handle_claude_forwarder_event(event, timing, state, ops, emit);
//
// The pool is reached through ClaudeForwarderRuntimeOps only, so the event
// logic runs against any implementation of it (tests count calls).

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/channel.h"
#include "core/deadline.h"
#include "engine/cli_engine.h"
#include "engine/events.h"
#include "core/turn_threads.h"
#include "event_sink/event_sink.h"
#include "types/workspace.h"

namespace tolvex::engine {

namespace claude {
class ClaudeSession;
}

// The limits of the forwarders, by name so tests can shorten them.
inline constexpr core::NamedTimeout kForwarderLifetime{"engine.forwarder_lifetime", std::chrono::seconds(1800)};
inline constexpr core::NamedTimeout kClaudeCompletionGrace{"engine.claude_completion_grace", std::chrono::seconds(35)};
inline constexpr core::NamedTimeout kGeminiCompletionGrace{"engine.gemini_completion_grace", std::chrono::seconds(8)};
inline constexpr core::NamedTimeout kRuntimeSyncSpacing{"engine.claude_runtime_sync_spacing", std::chrono::seconds(2)};
inline constexpr core::NamedTimeout kForwardingStallWarning{"engine.forwarding_stall_warning",
                                                            std::chrono::milliseconds(500)};
inline constexpr core::NamedTimeout kForwardingBurstGap{"engine.forwarding_burst_gap", std::chrono::milliseconds(1000)};

// Sends one notification to the front end.
using AppServerEmit = std::function<void(event_sink::AppServerEvent)>;

// The pool's Claude row operations, filled by the program (the engine module
// does not reach the pool itself).
struct ClaudePoolOps {
  std::function<void(const types::WorkspaceEntry&, std::string_view source)> record_starting;
  std::function<void(const types::WorkspaceEntry&, std::string_view error, std::string_view source)> record_failure;
  std::function<void(const types::WorkspaceEntry&, std::string_view lease)> touch_turn;
  std::function<void(const types::WorkspaceEntry&, std::string_view lease)> touch_stream;
  std::function<void(std::string_view workspace_id, std::string_view turn_lease, std::string_view stream_lease)>
      release;
  std::function<void(const types::WorkspaceEntry&, std::string_view source, const std::vector<std::uint32_t>& pids)>
      sync_if_source_active;
};

// What the Claude forwarder does to the pool while its turn runs.
class ClaudeForwarderRuntimeOps {
 public:
  virtual ~ClaudeForwarderRuntimeOps() = default;
  // Starts a sync of the row with the session's live children; returns at once.
  virtual void queue_runtime_sync(std::string_view reason) = 0;
  // Drops the turn's leases.
  virtual void release_terminal() = 0;
  virtual void touch_turn_activity() = 0;
  virtual void touch_stream_activity() = 0;
};

// The ops of one turn over the pool table: "turn:<id>" and "stream:<id>"
// leases; syncs run on their own threads.
class ClaudeForwarderRuntimeContext final : public ClaudeForwarderRuntimeOps {
 public:
  ClaudeForwarderRuntimeContext(types::WorkspaceEntry workspace, std::shared_ptr<const ClaudePoolOps> pool,
                                std::shared_ptr<claude::ClaudeSession> session, const std::string& turn_id,
                                std::shared_ptr<core::TurnThreads> threads);
  void queue_runtime_sync(std::string_view reason) override;
  void release_terminal() override;
  void touch_turn_activity() override;
  void touch_stream_activity() override;

  const std::string& turn_lease() const { return turn_lease_; }
  const std::string& stream_lease() const { return stream_lease_; }

 private:
  types::WorkspaceEntry workspace_;
  std::shared_ptr<const ClaudePoolOps> pool_;
  std::shared_ptr<claude::ClaudeSession> session_;
  std::string turn_lease_;
  std::string stream_lease_;
  std::shared_ptr<core::TurnThreads> threads_;
};

struct ClaudeForwarderState {
  ClaudeForwarderState(std::string turn, std::string thread, std::string item, std::string reasoning_item)
      : thread_id(std::move(thread)),
        item_id(std::move(item)),
        reasoning_item_id(std::move(reasoning_item)),
        turn_id(std::move(turn)) {}

  std::uint64_t max_forwarding_gap_ms = 0;
  std::optional<core::SteadyClock::time_point> last_runtime_sync;
  std::optional<core::SteadyClock::time_point> last_emission;
  std::uint64_t event_count = 0;
  std::uint64_t delta_count = 0;
  std::uint64_t burst_delta_count = 0;
  std::string thread_id;
  std::string item_id;
  std::string reasoning_item_id;
  std::string turn_id;
  std::string assistant_text;
  // The limits, read once per turn.
  core::Duration sync_spacing = kRuntimeSyncSpacing.get();
  core::Duration stall_warning = kForwardingStallWarning.get();
  core::Duration burst_gap = kForwardingBurstGap.get();
};

// Handles one event of the turn; true for a turn-completed or turn-error event.
bool handle_claude_forwarder_event(const EngineEvent& event, const std::optional<StreamTiming>& timing,
                                   ClaudeForwarderState& state, ClaudeForwarderRuntimeOps& ops,
                                   const AppServerEmit& emit, const core::Clock& clock = core::Clock::real());

// Writes the stream's timing marks under params.tolvexTiming, as the event's
// deferred params member (a member of that key already there goes); no
// timing, or no object params, leaves the event as it is.
inline constexpr std::string_view kStreamTimingKey = "tolvexTiming";
void attach_claude_stream_timing(event_sink::AppServerEvent& event, const std::optional<StreamTiming>& timing,
                                 std::uint64_t forwarder_received_at_ms, std::uint64_t app_server_emitted_at_ms);

// The closing agent message a forwarder adds at the end of a turn: the
// result's text after a resolved approval, else the streamed text when it is
// not blank, else the result's text. None when that is blank.
std::optional<std::string> synthetic_agent_message_text(const events::TurnCompleted& completed,
                                                        const std::string& assistant_text);
event_sink::AppServerEvent synthetic_agent_message(const std::string& workspace_id, const std::string& thread_id,
                                                   const std::string& item_id, const std::string& text);
// The thread id a session-started event gives the forwarder of `forwarder`
// (Claude follows Claude and OpenCode ids); none leaves it as it is.
std::optional<std::string> thread_id_after_session_started(EngineType forwarder, const events::SessionStarted& started);

// What a forwarder thread needs besides its events.
struct ForwarderSetup {
  std::string turn_id;
  std::string thread_id;
  std::string item_id;
  std::string reasoning_item_id;  // Claude only
  AppServerEmit emit;
  std::shared_ptr<core::TurnThreads> threads;  // stops the forwarder at exit; may be null
  const core::Clock* clock = &core::Clock::real();
  // How often a waiting forwarder looks whether the program stops.
  core::Duration stop_check = core::kTurnThreadStopCheck.get();
  // Set once the forwarder handled its turn's error or completion, so a send
  // task knows whether its own error would be news.
  std::shared_ptr<std::atomic<bool>> terminal_seen = std::make_shared<std::atomic<bool>>(false);
};

namespace forwarder_loop {
// A forwarder's receiver and the events of its turn already taken off the
// session's channel. They are taken several at a time, so the turns of one
// session in flight do not meet on the channel's lock for every event.
struct OwnEvents {
  explicit OwnEvents(core::Broadcast<TurnEvent>::Receiver r) : receiver(std::move(r)) {}
  core::Broadcast<TurnEvent>::Receiver receiver;
  std::deque<TurnEvent> taken;
};
// The next event of the forwarder's own turn; none when the forwarder ends
// (a deadline, a closed channel, the program stopping). Lag is logged.
std::optional<TurnEvent> next_own_event(OwnEvents& events, const ForwarderSetup& setup,
                                        core::SteadyClock::time_point lifetime,
                                        const std::optional<core::SteadyClock::time_point>& grace,
                                        EngineType engine);
}  // namespace forwarder_loop

// The receive loops; each returns when its forwarder ends.
void run_claude_forwarder(core::Broadcast<TurnEvent>::Receiver receiver, ClaudeForwarderRuntimeOps& ops,
                          const ForwarderSetup& setup);
void run_gemini_forwarder(core::Broadcast<TurnEvent>::Receiver receiver, const ForwarderSetup& setup);
void run_opencode_forwarder(core::Broadcast<TurnEvent>::Receiver receiver, const ForwarderSetup& setup);

}  // namespace tolvex::engine
