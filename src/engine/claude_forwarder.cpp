/*
 * Follows one Claude turn from the session's event channel to the app-server. run_claude_forwarder
 * pulls the turn's events in batches through next_own_event and passes them one at a time to
 * handle_claude_forwarder_event, which converts, stamps and emits them while ClaudeForwarderState
 * carries text, ids and counters between calls. The runtime context keeps the turn's pool leases
 * fresh and gives them up at the end. A completed turn is followed for a short grace so that a
 * late context figure still gets through; an error ends the loop at once.
 */
#include "engine/claude_forwarder.h"

#include <algorithm>
#include <optional>

#include <nlohmann/json.hpp>

#include "core/log.h"
#include "core/unicode.h"
#include "types/json_writer.h"
#include "engine/claude/session.h"
#include "engine/event_conversion.h"
#include "engine/router_rules.h"
#include "core/turn_threads.h"

namespace tolvex::engine {

namespace ev = events;

// ---- runtime context ----

ClaudeForwarderRuntimeContext::ClaudeForwarderRuntimeContext(types::WorkspaceEntry workspace,
                                                             std::shared_ptr<const ClaudePoolOps> pool,
                                                             std::shared_ptr<claude::ClaudeSession> session,
                                                             const std::string& turn_id,
                                                             std::shared_ptr<core::TurnThreads> threads)
    : workspace_(std::move(workspace)),
      pool_(std::move(pool)),
      session_(std::move(session)),
      turn_lease_("turn:" + turn_id),
      stream_lease_("stream:" + turn_id),
      threads_(std::move(threads)) {}

// Does nothing without a pool, its sync operation or a thread set, so a caller need not check for
// them first.
void ClaudeForwarderRuntimeContext::queue_runtime_sync(std::string_view reason) {
  if (!pool_ || !pool_->sync_if_source_active || !threads_) return;
  // The task captures copies and shared pointers instead of this, so it can run after the context
  // is gone. The reason is copied to a string because the view may not outlive the call.
  threads_->spawn([pool = pool_, session = session_, workspace = workspace_, source = turn_lease_,
                   reason = std::string(reason)] {
    std::vector<std::uint32_t> pids;
    // Without a session the pid list stays empty and the sync still runs.
    if (session)
      for (auto pid : session->active_process_ids()) pids.push_back(static_cast<std::uint32_t>(pid));
    pool->sync_if_source_active(workspace, source, pids);
    log::debug("[claude-forwarder] runtime sync completed reason={} workspace_id={} source={} pid_count={}", reason,
               workspace.id, source, pids.size());
  });
}

// Gives up both leases together: for turn id "turn-1" these are "turn:turn-1" and "stream:turn-1".
// They must match the names used by the touch calls, which is why they are built once in the
// constructor.
void ClaudeForwarderRuntimeContext::release_terminal() {
  if (pool_ && pool_->release) pool_->release(workspace_.id, turn_lease_, stream_lease_);
}

void ClaudeForwarderRuntimeContext::touch_turn_activity() {
  if (pool_ && pool_->touch_turn) pool_->touch_turn(workspace_, turn_lease_);
}

void ClaudeForwarderRuntimeContext::touch_stream_activity() {
  if (pool_ && pool_->touch_stream) pool_->touch_stream(workspace_, stream_lease_);
}

// ---- timing ----

namespace {

// Unsigned subtraction would wrap to a huge number if the clock stepped back between two marks, so
// 5 minus 8 gives 0 here.
std::uint64_t sat_sub(std::uint64_t a, std::uint64_t b) { return a > b ? a - b : 0; }

// Writes a time mark, null when it is absent.
void mark(types::JsonWriter& out, std::string_view key, const std::optional<std::uint64_t>& v) {
  out.key(key);
  if (v)
    out.uint_value(*v);
  else
    out.null_value();
}

// A span needs both its ends: with one missing the result is none, which mark writes as null. This
// keeps an unknown span apart from a measured 0.
std::optional<std::uint64_t> diff_ms(const std::optional<std::uint64_t>& later,
                                     const std::optional<std::uint64_t>& earlier) {
  if (!later || !earlier) return std::nullopt;
  return sat_sub(*later, *earlier);
}

// These kinds count as streaming output, both for the delta counters and for the stream lease and
// its heartbeat sync.
bool is_stream_delta(const EngineEvent& event) {
  return event.is<ev::TextDelta>() || event.is<ev::ReasoningDelta>() || event.is<ev::ToolOutputDelta>();
}

// A negative reading becomes 0, as the cast to unsigned would otherwise turn it into an enormous
// time.
std::uint64_t clock_ms(const core::Clock& clock) {
  auto ms = clock.now_ms();
  return ms > 0 ? static_cast<std::uint64_t>(ms) : 0;
}

}  // namespace

// Leaves the event as it was when there is no timing or when its message has no params object to
// hold the marks.
void attach_claude_stream_timing(event_sink::AppServerEvent& event, const std::optional<StreamTiming>& timing,
                                 std::uint64_t received, std::uint64_t emitted) {
  if (!timing) return;
  auto params = event.message.find("params");
  if (params == event.message.end() || !params->is_object()) return;
  const auto& t = *timing;
  std::optional<std::uint64_t> stdout_received;
  if (t.stdout_received_at_ms) stdout_received = t.stdout_received_at_ms;
  // Every notification of a stream carries these marks: written as text
  // once, they cost each delta no tree of two dozen members of its own.
  types::JsonWriter out(types::JsonForm::Answer);
  out.begin_object();
  out.key("source");
  out.string_value("claude-stream");
  mark(out, "stdoutReceivedAtMs", stdout_received);
  mark(out, "processSpawnStartedAtMs", t.process_spawn_started_at_ms);
  mark(out, "processSpawnedAtMs", t.process_spawned_at_ms);
  mark(out, "stdinWriteStartedAtMs", t.stdin_write_started_at_ms);
  mark(out, "stdinClosedAtMs", t.stdin_closed_at_ms);
  mark(out, "turnStartedAtMs", t.turn_started_at_ms);
  mark(out, "firstStdoutLineAtMs", t.first_stdout_line_at_ms);
  mark(out, "firstValidStreamEventAtMs", t.first_valid_stream_event_at_ms);
  mark(out, "firstTextDeltaAtMs", t.first_text_delta_at_ms);
  mark(out, "sessionEmittedAtMs", t.session_emitted_at_ms);
  mark(out, "forwarderReceivedAtMs", received);
  mark(out, "appServerEmittedAtMs", emitted);
  // When the closing of stdin was not recorded, the session's emit time takes its place, so this
  // span is null only if the spawn start is missing. With a spawn at 1000, no stdin mark and an
  // emit at 1300 it is 300.
  mark(out, "spawnToStdinClosedMs",
       diff_ms(t.stdin_closed_at_ms.value_or(t.session_emitted_at_ms), t.process_spawn_started_at_ms));
  mark(out, "stdinClosedToFirstStdoutMs", diff_ms(t.first_stdout_line_at_ms, t.stdin_closed_at_ms));
  mark(out, "firstStdoutToFirstValidEventMs", diff_ms(t.first_valid_stream_event_at_ms, t.first_stdout_line_at_ms));
  mark(out, "firstValidEventToFirstTextDeltaMs",
       diff_ms(t.first_text_delta_at_ms, t.first_valid_stream_event_at_ms));
  mark(out, "stdinClosedToFirstTextDeltaMs", diff_ms(t.first_text_delta_at_ms, t.stdin_closed_at_ms));
  mark(out, "stdoutToSessionEmitMs", diff_ms(t.session_emitted_at_ms, stdout_received));
  mark(out, "sessionEmitToForwarderMs", sat_sub(received, t.session_emitted_at_ms));
  mark(out, "forwarderToAppServerEmitMs", sat_sub(emitted, received));
  mark(out, "stdoutToAppServerEmitMs", diff_ms(emitted, stdout_received));
  out.end_object();
  // The marks travel as finished text beside the JSON tree, so the tree must not hold a second
  // value under the same key.
  params->erase(kStreamTimingKey);  // replaced
  event.params_text = event_sink::ParamsText{std::string(kStreamTimingKey), out.take()};
}

// ---- shared pieces of the three forwarders ----

std::optional<std::string> synthetic_agent_message_text(const ev::TurnCompleted& completed,
                                                        const std::string& assistant_text) {
  std::string extracted;
  if (completed.result)
    if (auto text = router::extract_turn_result_text(*completed.result)) extracted = std::move(*text);
  std::string chosen;
  bool approval = false;
  if (completed.result && completed.result->is_object()) {
    // Only a JSON boolean true counts; a missing key, a number or the string "true" leaves the
    // ordinary choice in force.
    auto it = completed.result->find("syntheticApprovalResolved");
    approval = it != completed.result->end() && it->is_boolean() && it->get<bool>();
  }
  // After a resolved approval the result's text wins even over streamed text. With "Hi" streamed
  // and "Done" in the result, the flag gives "Done" and its absence gives "Hi"; blank streamed
  // text falls back to "Done" as well.
  if (approval)
    chosen = extracted;
  else if (!unicode::trim(assistant_text).empty())
    chosen = assistant_text;
  else
    chosen = extracted;
  // Trimming only tests for blank text; what is returned keeps its own whitespace.
  if (unicode::trim(chosen).empty()) return std::nullopt;
  return chosen;
}

// Builds a completed agent message in the form of an item notification. The forwarder passes the
// item id its text deltas used, so the full text belongs to the same item.
event_sink::AppServerEvent synthetic_agent_message(const std::string& workspace_id, const std::string& thread_id,
                                                   const std::string& item_id, const std::string& text) {
  nlohmann::json item = nlohmann::json::object();
  item["id"] = item_id;
  item["type"] = "agentMessage";
  item["text"] = text;
  item["status"] = "completed";
  nlohmann::json params = nlohmann::json::object();
  params["threadId"] = thread_id;
  params["item"] = std::move(item);
  nlohmann::json message = nlohmann::json::object();
  message["method"] = "item/completed";
  message["params"] = std::move(params);
  return event_sink::AppServerEvent{workspace_id, std::move(message), std::nullopt};
}

// Gives the thread id to use once the session's real id is known, in the form of engine wire name,
// colon, session id. An empty id or "pending" is no real id yet and changes nothing.
std::optional<std::string> thread_id_after_session_started(EngineType forwarder, const ev::SessionStarted& started) {
  if (started.session_id.empty() || started.session_id == "pending") return std::nullopt;
  // An event from another engine is ignored, except that the Claude forwarder also accepts
  // OpenCode sessions; the id then carries the OpenCode wire name, not Claude's.
  bool follows = started.engine == forwarder ||
                 (forwarder == EngineType::Claude && started.engine == EngineType::OpenCode);
  if (!follows) return std::nullopt;
  return std::string(engine_wire_name(started.engine)) + ":" + started.session_id;
}

namespace forwarder_loop {

// How many of its events a forwarder takes off the channel at once: enough
// that a fast stream costs one lock and one wake-up for many events, few
// enough that the copies made under the lock stay short for the session's
// sender. Once an event has come, the forwarder waits this much longer for
// the rest of a batch: a sender that woke a forwarder for every event spent
// most of its time in wake-ups when eight turns were in flight, and a
// quarter of a millisecond is nothing beside the 40 ms batches the page gets.
constexpr std::size_t kOwnEventBatch = 32;
constexpr auto kOwnEventLinger = std::chrono::microseconds(250);

// The next event of the forwarder's own turn; none when the forwarder ends
// (deadline, closed channel, the program stopping).
std::optional<TurnEvent> next_own_event(OwnEvents& events, const ForwarderSetup& setup,
                                        core::SteadyClock::time_point lifetime,
                                        const std::optional<core::SteadyClock::time_point>& grace,
                                        EngineType engine) {
  // The grace can only shorten the wait: the earlier of the two times ends the forwarder.
  auto end = grace ? std::min(lifetime, *grace) : lifetime;
  auto slice = setup.stop_check;
  for (;;) {
    auto now = setup.clock->steady_now();
    // The deadline and the stop are checked ahead of the queue, so events already taken in a batch
    // are not handed out once either has come.
    if (now >= end) return std::nullopt;
    if (setup.threads && setup.threads->stopping()) return std::nullopt;
    if (!events.taken.empty()) {
      TurnEvent item = std::move(events.taken.front());
      events.taken.pop_front();
      return item;
    }
    // The wait runs on the real clock in slices, so a stopping program and a
    // hand-driven clock are both seen.
    auto wait = std::min<core::SteadyClock::duration>(end - now, slice);
    // Only this turn's events wake the forwarder and are copied out; the
    // session's other turns' pass by under the channel's lock.
    auto taken = events.receiver.receive_keyed_batch(setup.turn_id, events.taken, kOwnEventBatch,
                                                     core::Deadline::after(wait), kOwnEventLinger);
    // The loop goes round instead of popping here, so the deadline and the stop are checked again
    // after the wait.
    if (taken) continue;
    switch (taken.error().kind) {
      case core::BroadcastError::Closed:
        return std::nullopt;
      // The skipped events are lost to this turn, but the receiver stays usable and the forwarder
      // goes on with the later ones.
      case core::BroadcastError::Lagged:
        log::warn("{} event forwarder lagged; skipped {} events for turn {}", engine_display_name(engine),
                  taken.error().missed, setup.turn_id);
        continue;
      // A wait that ran out its slice without an event is no end; the next round decides that.
      default:
        continue;
    }
  }
}

}  // namespace forwarder_loop

// ---- Claude ----

bool handle_claude_forwarder_event(const EngineEvent& event, const std::optional<StreamTiming>& timing,
                                   ClaudeForwarderState& state, ClaudeForwarderRuntimeOps& ops,
                                   const AppServerEmit& emit, const core::Clock& clock) {
  // Two readings are taken: the steady one measures gaps and spacing, the millisecond one becomes
  // the received mark in the timing.
  auto received_at = clock.steady_now();
  auto received_ms = clock_ms(clock);
  // The counters stop at their maximum instead of wrapping to 0.
  if (state.event_count != UINT64_MAX) ++state.event_count;
  bool terminal = event.is<ev::TurnCompleted>() || event.is<ev::TurnError>();

  if (event.is<ev::TurnStarted>()) ops.touch_turn_activity();
  if (const auto* delta = event.get_if<ev::TextDelta>()) {
    // The reply after an approval is a message of its own: the one before is
    // closed with its own text and the reply streams under a new item.
    if (delta->new_message && !unicode::trim(state.assistant_text).empty()) {
      emit(synthetic_agent_message(event.workspace_id(), state.thread_id, state.item_id, state.assistant_text));
      // The new id must be set before the delta is converted below, or the first piece of the
      // reply would land in the item just closed.
      state.item_id = router::new_turn_id("claude-item-");
      state.assistant_text.clear();
    }
    state.assistant_text += delta->text;
  }
  // The full text goes out before the completion's own notification, which is converted further
  // down.
  if (const auto* completed = event.get_if<ev::TurnCompleted>()) {
    if (auto text = synthetic_agent_message_text(*completed, state.assistant_text))
      emit(synthetic_agent_message(completed->workspace_id, state.thread_id, state.item_id, *text));
  }

  const std::string& item_id = event.is<ev::ReasoningDelta>() ? state.reasoning_item_id : state.item_id;
  if (auto note = ev::engine_event_to_app_server_event_with_turn_context(event, state.thread_id, item_id,
                                                                         state.turn_id)) {
    // Taken before emit, so neither the gap nor the forwarding time includes this notification's
    // own emit call.
    auto emitted_at = clock.steady_now();
    attach_claude_stream_timing(*note, timing, received_ms, clock_ms(clock));
    emit(std::move(*note));
    if (state.last_emission) {
      auto gap = static_cast<std::uint64_t>(
          std::max<std::int64_t>(0, std::chrono::duration_cast<std::chrono::milliseconds>(
                                        emitted_at - *state.last_emission)
                                        .count()));
      state.max_forwarding_gap_ms = std::max(state.max_forwarding_gap_ms, gap);
      // The burst is reset before the current delta is counted, so the first delta after a long
      // gap makes the count 1. The gap runs from the last converted notification of whatever kind,
      // not just from the last delta.
      if (std::chrono::milliseconds(gap) >= state.burst_gap) state.burst_delta_count = 0;
    }
    state.last_emission = emitted_at;
    if (is_stream_delta(event)) {
      if (state.delta_count != UINT64_MAX) ++state.delta_count;
      if (state.burst_delta_count != UINT64_MAX) ++state.burst_delta_count;
      auto forwarding = std::chrono::duration_cast<std::chrono::milliseconds>(emitted_at - received_at);
      if (forwarding >= state.stall_warning)
        log::warn(
            "[claude-forwarder] backend-forwarder-stall workspace_id={} thread_id={} forwarding_ms={} event_count={} "
            "delta_count={}",
            event.workspace_id(), state.thread_id, forwarding.count(), state.event_count, state.delta_count);
    }
  }

  // The thread id changes only after the session-started notification has gone out: that one still
  // carries the old id and later ones the new.
  if (const auto* started = event.get_if<ev::SessionStarted>())
    if (auto thread = thread_id_after_session_started(EngineType::Claude, *started)) state.thread_id = *thread;

  // Turn start and heartbeats share one time stamp, so a sync for the start also holds back the
  // heartbeats after it. Whole seconds are compared: with a spacing of 30 s, 29.9 s counts as 29
  // and is still too early.
  auto queue_sync = [&](std::string_view reason) {
    if (state.last_runtime_sync &&
        std::chrono::duration_cast<std::chrono::seconds>(received_at - *state.last_runtime_sync) <
            state.sync_spacing)
      return;
    state.last_runtime_sync = received_at;
    ops.queue_runtime_sync(reason);
  };
  if (event.is<ev::TurnStarted>()) queue_sync("turn-start");
  if (is_stream_delta(event)) {
    ops.touch_stream_activity();
    queue_sync("stream-heartbeat");
  }

  if (!terminal) return false;
  log::debug(
      "[claude-forwarder] terminal summary workspace_id={} thread_id={} events={} deltas={} max_forwarding_gap_ms={} "
      "burst_delta_count={}",
      event.workspace_id(), state.thread_id, state.event_count, state.delta_count, state.max_forwarding_gap_ms,
      state.burst_delta_count);
  // The leases are released last, after the turn's final notifications have been emitted.
  ops.release_terminal();
  return true;
}

// Runs until next_own_event gives nothing, the turn fails, or the context figure arrives after
// completion. The setup must hold a clock and a terminal_seen flag, as both are used without a
// check.
void run_claude_forwarder(core::Broadcast<TurnEvent>::Receiver receiver, ClaudeForwarderRuntimeOps& ops,
                          const ForwarderSetup& setup) {
  ClaudeForwarderState state(setup.turn_id, setup.thread_id, setup.item_id, setup.reasoning_item_id);
  auto lifetime = setup.clock->steady_now() + kForwarderLifetime.get();
  std::optional<core::SteadyClock::time_point> grace;
  bool released = false;
  // After the answer the forwarder only waits out the grace for the
  // turn's context figure: no turn is at work any more.
  std::optional<core::TurnThreads::Lingering> lingering;
  forwarder_loop::OwnEvents events(std::move(receiver));
  while (auto item = forwarder_loop::next_own_event(events, setup, lifetime, grace, EngineType::Claude)) {
    bool completed = item->event.is<ev::TurnCompleted>();
    const auto* usage = item->event.get_if<ev::UsageUpdate>();
    // Usage counts as the awaited figure only once the grace has begun; the same update during the
    // turn is forwarded without ending the loop.
    bool context_update = grace && usage && usage->context_usage_source == "context_command";
    bool terminal = handle_claude_forwarder_event(item->event, item->timing, state, ops, setup.emit, *setup.clock);
    if (terminal) {
      released = true;
      // Set after the handler has returned, so whoever sees the flag knows the final notifications
      // were handed to emit.
      setup.terminal_seen->store(true);
    }
    if (terminal && !completed) return;
    if (completed) {
      // Each completion starts the grace afresh from now, while the lingering mark is made only
      // once.
      grace = setup.clock->steady_now() + kClaudeCompletionGrace.get();
      if (setup.threads && !lingering) lingering.emplace(*setup.threads);
      continue;
    }
    // The handler has already forwarded the figure, so nothing is left to wait for.
    if (context_update) return;
  }
  // A turn the forwarder stopped following (lifetime, closed channel, exit)
  // must not keep the pool row protected for ever.
  if (!released) ops.release_terminal();
}

}  // namespace tolvex::engine
