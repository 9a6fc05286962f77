// The per-message hooks of a Codex session that keep state in it: turn-start
// and resume watches, turn timing, collaboration modes and plan turns,
// automatic compaction.

#include "backend/app_server/session.h"
#include "backend/app_server/lifecycle.h"
#include "codex/collaboration_policy.h"
#include "core/log.h"
#include "core/unicode.h"
#include "event_sink/event_sink.h"

namespace tolvex::backend::app_server {

using nlohmann::json;
using namespace app_server;
namespace policy = codex::collaboration_policy;

namespace {

// Folds a missing id and a blank one into the same empty result, so callers need one test for
// both. The result is an own copy, so it may outlive the view it came from: " t1 " gives "t1", and
// "  " gives nullopt.
std::optional<std::string> trimmed_id(std::optional<std::string_view> id) {
  if (!id) return std::nullopt;
  auto t = unicode::trim(*id);
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

}  // namespace

// ---- Turn-start and resume watches -------------------------------------------

core::Duration WorkspaceSession::initial_turn_start_timeout() const {
  // A negative override counts as not set, and the resolved default applies. Zero is a real
  // override and is returned as it is.
  if (auto set = kInitialTurnStartOverride.get(); set.count() >= 0) return set;
  return core::Duration(static_cast<core::Duration::rep>(resolve_initial_turn_start_timeout_ms()));
}

void WorkspaceSession::note_codex_turn_start_pending(std::string_view thread_id, core::Duration timeout) {
  auto thread = trimmed_id(thread_id);
  if (!thread) return;
  auto manager = runtime_manager();
  if (!manager) return;
  // The timeout is clamped to zero before the unsigned cast. A count of -1 would otherwise turn
  // into 18446744073709551615 ms, a wait that practically never ends.
  manager->note_foreground_turn_start_pending(pool_entry(), "codex", *thread,
                                              static_cast<std::uint64_t>(std::max<std::int64_t>(0, timeout.count())));
}

void WorkspaceSession::note_codex_thread_create_pending(core::Duration timeout) {
  auto manager = runtime_manager();
  if (!manager) return;
  manager->note_foreground_thread_create_pending(pool_entry(), "codex",
                                                 static_cast<std::uint64_t>(std::max<std::int64_t>(0, timeout.count())));
}

// Unlike the methods that register work, this one passes the ids on untrimmed, and an absent id
// stays absent instead of becoming an empty string.
void WorkspaceSession::clear_codex_foreground_work(std::optional<std::string_view> thread_id,
                                                   std::optional<std::string_view> turn_id) {
  auto manager = runtime_manager();
  if (!manager) return;
  manager->clear_foreground_work(runtime_key(), "codex",
                                 thread_id ? std::optional<std::string>(*thread_id) : std::nullopt,
                                 turn_id ? std::optional<std::string>(*turn_id) : std::nullopt);
}

// Arms one watch per thread: the pending entry is stored first, then a timer is scheduled that
// reports a stall if the entry is still there when it fires. A blank thread id arms nothing. The
// state must be in the map before the timer exists, or a very short sleep could let the task run,
// find nothing and end without a report.
void WorkspaceSession::start_resume_pending_watch(core::Scheduler& scheduler,
                                                  std::shared_ptr<event_sink::FrontendEmitter> emitter,
                                                  std::string_view thread_id, std::optional<std::string_view> turn_id,
                                                  ResumePendingTrigger trigger) {
  auto thread = trimmed_id(thread_id);
  if (!thread) return;
  ResumePendingTurnState state;
  state.turn_id = trimmed_id(turn_id);
  state.timeout_ms = resolve_resume_after_user_input_timeout_ms();
  // The token ties a timer to this one arming. When the same thread is armed again, the entry gets
  // a new token, and the older timer finds a mismatch on waking and leaves the newer entry alone.
  state.watch_token = "resume-pending-" + std::to_string(take_request_id());
  state.armed_at_ms = now_millis();
  state.trigger = trigger;
  {
    std::lock_guard lock(resume_mutex_);
    resume_pending_turns_.insert_or_assign(*thread, state);
    // The count mirrors the map's size. It is stored under resume_mutex_ after each insert or
    // erase, so a new place that changes the map has to update it too.
    resume_count_.store(resume_pending_turns_.size(), std::memory_order_release);
  }
  if (auto manager = runtime_manager())
    manager->note_foreground_resume_pending(pool_entry(), "codex", *thread, state.turn_id, trigger.source(),
                                            state.timeout_ms);
  auto sleep = kResumeWatchSleep.get();
  // The override changes how long the task sleeps, not timeout_ms. The manager and the stall
  // message are still given the resolved timeout, even when the sleep is cut short.
  if (sleep.count() < 0) sleep = core::Duration(static_cast<core::Duration::rep>(state.timeout_ms));
  // The task holds a shared pointer to the session, so the session stays alive until the task is
  // done or dropped. Thread id and token are copied because the caller's views may be gone by
  // then.
  auto task = scheduler.after("codex-resume-watch", sleep, [self = shared_from_this(), emitter = std::move(emitter),
                                                           thread = *thread, token = state.watch_token] {
    {
      core::ScheduledTask own;  // let go of outside the lock: this task's own handle
      // The guard is declared after `own` and is therefore destroyed first, which leaves the mutex
      // free when the handle itself goes away.
      std::lock_guard lock(self->resume_watch_mutex_);
      if (auto it = self->resume_watches_.find(token); it != self->resume_watches_.end()) {
        own = std::move(it->second);
        self->resume_watches_.erase(it);
      }
    }
    std::optional<ResumePendingTurnState> found;
    {
      std::lock_guard lock(self->resume_mutex_);
      auto it = self->resume_pending_turns_.find(thread);
      // No entry means the watch was cleared; another token means it was armed again. Either way
      // the task ends before it settles work or emits an event. Check and erase share one lock, so
      // a clear and a timeout can't both claim the same entry.
      if (it == self->resume_pending_turns_.end() || it->second.watch_token != token) return;
      found = std::move(it->second);
      self->resume_pending_turns_.erase(it);
      self->resume_count_.store(self->resume_pending_turns_.size(), std::memory_order_release);
    }
    const auto& trigger = found->trigger;
    if (auto manager = self->runtime_manager())
      manager->settle_foreground_work_timeout(self->runtime_key(), "codex", thread, found->turn_id,
                                              trigger.source(), std::string(trigger.stage()) + "-timeout");
    // Rounds up to whole seconds, so a short timeout doesn't read as 0s: 1500 ms gives (1500 +
    // 999) / 1000 = 2, 1000 ms gives 1, and 1 ms gives 1.
    std::uint64_t seconds = (found->timeout_ms + 999) / 1000;
    std::string message = std::string(trigger.message_opening()) + std::to_string(seconds) +
                          "s. You can continue from the latest visible state.";
    auto event = build_turn_stalled_event(
        thread, found->turn_id, trigger.reason_code(), trigger.stage(), trigger.source(), message,
        found->armed_at_ms, found->timeout_ms, runtime_generation(self->process_id(), self->started_at_ms()),
        self->process_id(), self->started_at_ms());
    if (emitter)
      (void)event_sink::emit_record(*emitter, event_sink::kAppServerEventName,
                                    event_sink::AppServerEvent{self->workspace_id(), std::move(event)});
  });
  std::lock_guard lock(resume_watch_mutex_);
  resume_watches_.insert_or_assign(state.watch_token, std::move(task));
}

// Drops the pending entry once a message shows that the thread has moved on. The timer isn't
// cancelled here: it still wakes, removes its own handle, finds no entry with its token and
// returns quietly.
void WorkspaceSession::clear_resume_pending_watch(std::optional<std::string_view> thread_id,
                                                  std::optional<std::string_view> turn_id,
                                                  std::optional<std::string_view> method) {
  auto thread = trimmed_id(thread_id);
  if (!thread) return;
  std::lock_guard lock(resume_mutex_);
  auto it = resume_pending_turns_.find(*thread);
  if (it == resume_pending_turns_.end()) return;
  const auto& state = it->second;
  auto message_turn = trimmed_id(turn_id);
  if (state.trigger.kind == ResumeTriggerKind::QueueFusion) {
    // A QueueFusion watch waits for a new turn, so ordinary traffic and the turn being resumed
    // must not end it. With resume_turn_id "a", a turn/started for "a" keeps the watch, while one
    // for "b" goes on to the check below.
    if (!method || *method != "turn/started" || !message_turn) return;
    if (state.trigger.resume_turn_id && *message_turn == *state.trigger.resume_turn_id) return;
  }
  // Ids are compared when both sides have one. If the entry or the message names no turn, the
  // matching thread is enough to clear the watch.
  if (state.turn_id && message_turn && *state.turn_id != *message_turn) return;
  resume_pending_turns_.erase(it);
  resume_count_.store(resume_pending_turns_.size(), std::memory_order_release);
}

// Returns a copy, so the caller can read it without the lock. The id is looked up as given, while
// the keys were stored trimmed.
std::optional<ResumePendingTurnState> WorkspaceSession::resume_pending_state(std::string_view thread_id) const {
  std::lock_guard lock(resume_mutex_);
  auto it = resume_pending_turns_.find(thread_id);
  if (it == resume_pending_turns_.end()) return std::nullopt;
  return it->second;
}

// ---- Turn timing --------------------------------------------------------------

void WorkspaceSession::start_codex_turn_timing(std::string_view thread_id, std::uint64_t request_started_at_ms) {
  auto thread = trimmed_id(thread_id);
  if (!thread) return;
  TimedTurn turn;
  turn.state.turn_start_request_started_at_ms = request_started_at_ms;
  std::lock_guard lock(timing_mutex_);
  // Replaces the whole entry, so marks, counters and cached text of an earlier turn on this thread
  // don't carry over into the new one.
  turn_timing_.insert_or_assign(*thread, std::move(turn));
}

void WorkspaceSession::record_codex_turn_start_response(std::string_view thread_id, std::uint64_t received_at_ms) {
  auto thread = trimmed_id(thread_id);
  if (!thread) return;
  std::lock_guard lock(timing_mutex_);
  // A response may arrive for a thread with no entry. The receive time then stands in for the
  // request start as well, so the two times are equal. An existing entry keeps its recorded start.
  auto [it, inserted] = turn_timing_.try_emplace(*thread);
  if (inserted) it->second.state.turn_start_request_started_at_ms = received_at_ms;
  it->second.state.turn_start_response_received_at_ms = received_at_ms;
  // The cached text was built from the state before this change, so it is dropped and made again
  // on the next message that needs it.
  it->second.text.reset();
}

void WorkspaceSession::enrich_codex_turn_timing(json& message, std::uint64_t received_at_ms) {
  if (auto timing = codex_turn_timing_json(message, received_at_ms))
    merge_codex_timing_json(message, *timing);
}

std::optional<std::string> WorkspaceSession::codex_turn_timing_json(const json& message,
                                                                   std::uint64_t received_at_ms) {
  {
    std::lock_guard lock(timing_mutex_);
    if (turn_timing_.empty()) return std::nullopt;  // no turn of this session is being timed
  }
  // The message is examined without the lock, since this work touches no shared state. The entry
  // is therefore looked up afresh once the lock is taken again, as it may have been removed in the
  // meantime.
  auto thread = trimmed_id(extract_thread_id(message));
  if (!thread) return std::nullopt;
  const std::string* method = method_of(message);
  bool text_delta = has_agent_message_text_delta(message);
  bool agent_message = method && *method == "item/agentMessage/delta";
  bool reasoning = method && method->starts_with("item/reasoning/");
  bool assistant = is_assistant_item_event(message);
  bool tool = is_tool_event(message);
  auto params = message.find("params");
  bool has_params = params != message.end() && params->is_object();
  std::optional<std::string> out;
  {
    std::lock_guard lock(timing_mutex_);
    auto it = turn_timing_.find(*thread);
    if (it == turn_timing_.end()) return std::nullopt;
    auto& s = it->second.state;
    bool changed = false;
    // The first message to reach a mark wins, and later ones leave both the mark and `changed` as
    // they are. That is what lets the cached text survive most of a long stream.
    auto mark = [&](std::optional<TimingMark>& m) {
      if (m) return;
      m = TimingMark{received_at_ms, method ? std::optional<std::string>(*method) : std::nullopt};
      changed = true;
    };
    mark(s.first_runtime_event);
    mark(s.first_stream_event);
    if (reasoning) mark(s.first_reasoning_event);
    if (assistant) mark(s.first_assistant_item_event);
    if (agent_message) mark(s.first_agent_message_event);
    if (tool) mark(s.first_tool_event);
    // These counters cover what came before the first text delta, and the delta itself isn't
    // counted. Two reasoning messages that aren't tool events, then one tool event that isn't
    // reasoning, then a text delta leave the counts at 3 events, 2 reasoning and 1 tool; from then
    // on they stay fixed.
    if (!s.first_text_delta) {
      if (!text_delta) {
        auto bump = [&](std::uint32_t& n) {
          // The counter stops at its maximum instead of wrapping to 0. Nothing changed in that
          // case, so the cached text stays valid.
          if (n == std::numeric_limits<std::uint32_t>::max()) return;
          ++n;
          changed = true;
        };
        bump(s.event_count_before_first_text_delta);
        if (reasoning) bump(s.reasoning_event_count_before_first_text_delta);
        if (tool) bump(s.tool_event_count_before_first_text_delta);
        auto& list = s.methods_before_first_text_delta;
        // Keeps distinct method names in order of first arrival, at most 12 of them, so a long
        // stretch before the first text can't make the list grow without end.
        if (method && list.size() < 12 && std::find(list.begin(), list.end(), *method) == list.end()) {
          list.push_back(*method);
          changed = true;
        }
      } else {
        mark(s.first_text_delta);
      }
    }
    // The text of the state is made again only after it changed: past the
    // first text delta a turn's messages seldom change it.
    auto& text = it->second.text;
    if (changed) text.reset();
    // A message without a params object still updates marks and counters above, but gets no timing
    // text back.
    if (has_params) {
      if (!text) text.emplace(s);
      out = text->for_message(received_at_ms);
    }
  }
  // The entry goes only after `out` has been built, so the closing message still carries the
  // turn's timing. The lookup is repeated because the earlier iterator can't be relied on once its
  // lock was released.
  if (method && (*method == "turn/completed" || *method == "turn/error")) {
    std::lock_guard lock(timing_mutex_);
    if (auto it = turn_timing_.find(*thread); it != turn_timing_.end()) turn_timing_.erase(it);
  }
  return out;
}

// ---- Collaboration modes and plan turns ----------------------------------------

std::optional<std::string> WorkspaceSession::get_thread_effective_mode(std::string_view thread_id) const {
  return thread_mode_state_.get(thread_id);
}

std::optional<std::string> WorkspaceSession::inherit_thread_effective_mode(std::string_view source_thread_id,
                                                                           std::string_view target_thread_id) {
  return thread_mode_state_.inherit(source_thread_id, target_thread_id);
}

// Forgets the plan turn record together with the mode, so flags gathered under the old mode can't
// influence later decisions on this thread.
void WorkspaceSession::clear_thread_effective_mode(std::string_view thread_id) {
  thread_mode_state_.clear(thread_id);
  std::lock_guard lock(plan_turn_mutex_);
  if (auto it = plan_turn_states_.find(thread_id); it != plan_turn_states_.end()) plan_turn_states_.erase(it);
}

std::optional<PlanTurnState> WorkspaceSession::plan_turn_state(std::string_view thread_id) const {
  return read_plan_turn(std::string(thread_id));
}

// Hands out a copy, so callers can decide, log and write messages without holding
// plan_turn_mutex_. The copy doesn't follow later updates, which is why some callers read again.
std::optional<PlanTurnState> WorkspaceSession::read_plan_turn(const std::string& thread_id) const {
  std::lock_guard lock(plan_turn_mutex_);
  auto it = plan_turn_states_.find(thread_id);
  if (it == plan_turn_states_.end()) return std::nullopt;
  return it->second;
}

// Creates a default record if the thread has none, then runs fn on it under plan_turn_mutex_. Keep
// fn short, and don't call read_plan_turn or this method from inside it, since both take the same
// lock.
template <class F>
void WorkspaceSession::update_plan_turn(const std::string& thread_id, F&& fn) {
  std::lock_guard lock(plan_turn_mutex_);
  fn(plan_turn_states_[thread_id]);
}

// fetch_add returns the value before the increment: with the counter at 7, the id ends in 7 and
// the counter moves to 8. Blocker and apply questions share the counter, so their numbers don't
// repeat across the two prefixes.
std::string WorkspaceSession::next_synthetic_request_id(std::string_view prefix) {
  return std::string(prefix) + std::to_string(next_synthetic_request_id_.fetch_add(1));
}

// Looks up and removes in one step under the lock, so a request id can be redeemed once. A second
// answer with the same id, or an id not registered here, gives nullopt.
std::optional<std::string> WorkspaceSession::take_synthetic_user_input_request(const std::string& request_id) {
  std::lock_guard lock(synthetic_mutex_);
  auto it = synthetic_user_input_requests_.find(request_id);
  if (it == synthetic_user_input_requests_.end()) return std::nullopt;
  auto thread = std::move(it->second);
  synthetic_user_input_requests_.erase(it);
  return thread;
}

// Nullopt means the message goes on unchanged; a returned event reports that the request was
// blocked. The child has already been given its answer by then.
std::optional<json> WorkspaceSession::intercept_request_user_input_if_needed(const json& message) {
  const std::string* method = method_of(message);
  if (!method || *method != "item/tool/requestUserInput") return std::nullopt;
  auto thread = extract_thread_id(message);
  if (!thread) return std::nullopt;
  auto mode = get_thread_effective_mode(*thread);
  // A thread without a known mode passes, because an empty optional never equals "code".
  bool blocked = mode_enforcement_enabled.load(std::memory_order_relaxed) && policy::strict_local_profile() && mode == "code";
  if (!blocked) {
    log::debug("[collaboration_mode_enforcement] decision=pass thread_id={} effective_mode={} method={}", *thread,
               mode.value_or("unknown"), *method);
    return std::nullopt;
  }
  std::optional<json> request_id;
  if (auto it = message.find("id"); it != message.end()) {
    request_id = *it;
    // The child gets an empty set of answers under its own request id, so it isn't left waiting. A
    // failed write is logged and the blocked event is still returned. Without an id there is
    // nothing to answer.
    if (auto written = write_message({{"id", *it}, {"result", {{"answers", json::object()}}}}); !written)
      log::warn("[collaboration_mode_enforcement] failed to auto-respond blocked request thread_id={} error={}",
                *thread, written.error());
  }
  log::info("[collaboration_mode_enforcement] decision=blocked thread_id={} effective_mode=code method={}", *thread,
            *method);
  return build_mode_blocked_event(
      *thread, "item/tool/requestUserInput", "code", "request_user_input_blocked_in_default_mode",
      "requestUserInput is blocked while effective_mode=code",
      "Switch to Plan mode and resend the prompt when user input is needed.", request_id);
}

// Applies when enforcement is on, the profile is strict and the thread's mode is "plan". A message
// that isn't recognised as a repo mutation returns nullopt and leaves the plan record untouched.
std::optional<json> WorkspaceSession::intercept_plan_repo_mutation_if_needed(const json& message) {
  if (!mode_enforcement_enabled.load(std::memory_order_relaxed) || !policy::strict_local_profile()) return std::nullopt;
  auto thread = extract_thread_id(message);
  if (!thread || get_thread_effective_mode(*thread) != "plan") return std::nullopt;
  auto blocked = detect_repo_mutating_blocked_method(message);
  if (!blocked) return std::nullopt;
  log::info(
      "[collaboration_mode_enforcement] decision=blocked thread_id={} effective_mode=plan blocked_method={} "
      "reason=plan_readonly_violation",
      *thread, *blocked);
  // From here on should_suppress_after_synthetic_plan_block holds back most of the turn's
  // remaining messages, until the flag is reset or the record removed.
  update_plan_turn(*thread, [](auto& s) { s.synthetic_block_emitted = true; });
  // An approval request is answered with a refusal, so the child's turn goes
  // on instead of waiting for an answer the front end never sees.
  if (blocked->ends_with("/requestApproval")) {
    if (auto it = message.find("id"); it != message.end()) {
      if (auto written = write_message({{"id", *it}, {"result", {{"decision", "decline"}}}}); !written)
        log::warn("[collaboration_mode_enforcement] failed to decline blocked approval thread_id={} error={}",
                  *thread, written.error());
    }
  }
  return build_mode_blocked_event(*thread, *blocked, "plan", "plan_readonly_violation",
                                                    "This operation is blocked while effective_mode=plan.",
                                                    "Switch to Default mode and retry the write operation.",
                                                    std::nullopt);
}

// Collects per thread what the plan methods below decide on. A message has to be tracked before
// maybe_emit_plan_blocker_user_input sees it, or its own text and flags don't count in that check.
void WorkspaceSession::track_plan_turn_state(const json& message) {
  if (!policy::strict_local_profile()) return;
  const std::string* method = method_of(message);
  auto thread = extract_thread_id(message);
  if (!method || !thread) return;
  const std::string& m = *method;
  auto fill_turn = [&](PlanTurnState& s) {
    // Keeps the first turn id found, which covers a record that was created without a
    // turn/started. Only turn/started overwrites an id that is already set.
    if (!s.turn_id) s.turn_id = extract_plan_turn_id(message);
  };
  if (m == "turn/started") {
    update_plan_turn(*thread, [&](auto& s) {
      // A new turn starts from a blank record. A leftover user_input_requested would silence the
      // new turn's questions, and a leftover synthetic_block_emitted would hide its messages.
      s.turn_id = extract_plan_turn_id(message);
      s.buffered_text.clear();
      s.last_plan_step_count = 0;
      s.user_input_requested = s.synthetic_block_emitted = s.plan_updated = s.has_tool_activity =
          s.has_failed_tool_activity = false;
    });
  } else if (m == "turn/completed" || m == "turn/error") {
    update_plan_turn(*thread, fill_turn);
  } else if (m == "item/started" || m == "item/updated" || m == "item/completed") {
    const json* item = nullptr;
    if (auto p = message.find("params"); p != message.end() && p->is_object()) {
      if (auto i = p->find("item"); i != p->end()) item = &*i;
    }
    if (!item) return;
    bool tool = is_tool_or_command_item(*item);
    bool failed = tool && item_suggests_failure(*item);
    // Both flags are only ever raised here, so one failed tool item marks the turn even if later
    // ones succeed.
    update_plan_turn(*thread, [&](auto& s) {
      fill_turn(s);
      if (tool) s.has_tool_activity = true;
      if (failed) s.has_failed_tool_activity = true;
    });
  } else if (m == "turn/plan/updated" || m == "turn/planUpdated") {
    std::uint64_t steps = 0;
    if (auto p = message.find("params"); p != message.end() && p->is_object()) {
      if (auto plan = p->find("plan"); plan != p->end() && plan->is_array()) steps = plan->size();
    }
    // The latest plan replaces the step count rather than adding to it: updates with 5 and then 3
    // steps leave 3. A missing or non-array plan leaves 0, yet still sets plan_updated.
    update_plan_turn(*thread, [&](auto& s) {
      fill_turn(s);
      s.plan_updated = true;
      s.last_plan_step_count = steps;
    });
  } else if (m == "item/tool/requestUserInput") {
    update_plan_turn(*thread, [&](auto& s) {
      fill_turn(s);
      s.user_input_requested = true;
    });
  } else if (m == "item/reasoning/delta" || m == "item/agentMessage/delta" || m == "item/reasoning/textDelta" ||
             m == "item/reasoning/summaryTextDelta") {
    auto delta = extract_stream_delta_text(message);
    if (!delta) return;
    // Reasoning and agent message text go into the same record in order of arrival, so the blocker
    // checks see both. A message without delta text returns earlier and creates no record.
    update_plan_turn(*thread, [&](auto& s) { s.append_text(*delta); });
  }
}

// Turns a plan turn that can't go on into a question for the user. It finds a reason first, then
// checks that nothing was asked yet, marks the record, registers the request id, interrupts the
// turn if its id is known, and returns the question as an event.
std::optional<json> WorkspaceSession::maybe_emit_plan_blocker_user_input(const json& message) {
  if (!policy::strict_local_profile()) return std::nullopt;
  auto thread = extract_thread_id(message);
  if (!thread) return std::nullopt;
  auto record = read_plan_turn(*thread);
  // A plan update is enough to count as a plan turn, even if the thread's effective mode is
  // unknown or not "plan".
  bool plan_turn = get_thread_effective_mode(*thread) == "plan" || (record && record->plan_updated);
  const std::string* method = method_of(message);
  if (!plan_turn || !method) return std::nullopt;
  std::optional<std::string> reason;
  const std::string& m = *method;
  if (m == "turn/completed") {
    // The completed message is asked first, then the buffered text, and the recorded flags come
    // last, as the weakest evidence.
    if (auto r = detect_plan_blocker_reason(message)) reason = std::string(*r);
    if (!reason) {
      auto s = read_plan_turn(*thread).value_or(PlanTurnState{});
      if (auto r = detect_plan_blocker_reason_from_semantic_text(s.buffered_text))
        reason = std::string(*r);
      if (!reason) {
        log::info(
            "[collaboration_mode_enforcement][plan_blocker_probe] thread_id={} method=turn/completed "
            "has_tool_activity={} has_failed_tool_activity={} has_plan_update={} last_plan_step_count={} "
            "buffered_len={}",
            *thread, s.has_tool_activity, s.has_failed_tool_activity, s.last_plan_step_count != 0,
            s.last_plan_step_count, unicode::scalar_count(s.buffered_text));
        // Tool activity without a single plan step or plan-like text counts as a turn that led
        // nowhere. With 0 steps, activity and a failed item, the first wording is used; without
        // the failure, the second. With 3 steps, or with no tool activity, no reason is given.
        if (s.last_plan_step_count == 0 && s.has_tool_activity &&
            !looks_like_executable_plan_text(s.buffered_text))
          reason = s.has_failed_tool_activity ? "Plan 模式关键检查失败，需要你先确认下一步后再继续。"
                                              : "Plan 模式未产出可执行计划，需要你先确认下一步后再继续。";
      }
    }
  } else if (m == "item/reasoning/delta" || m == "item/agentMessage/delta" || m == "item/reasoning/textDelta" ||
             m == "item/reasoning/summaryTextDelta") {
    auto s = read_plan_turn(*thread);
    // The whole buffer is judged, not the single delta, since a telling phrase may be split over
    // several messages.
    if (s && looks_like_plan_blocker_prompt(s->buffered_text))
      reason = "Plan 模式检测到阻断条件，需要你先确认下一步后再继续。";
  } else if (auto r = detect_plan_blocker_reason(message)) {
    reason = std::string(*r);
  }
  if (!reason) return std::nullopt;
  auto current = read_plan_turn(*thread);
  // Allows one question per turn. The flag is also raised by a tracked request from the child
  // itself and by the plan-apply question, so any of these keeps a second prompt from appearing.
  if (current && current->user_input_requested) return std::nullopt;
  std::optional<std::string> turn_id = current ? current->turn_id : std::nullopt;
  update_plan_turn(*thread, [](auto& s) { s.user_input_requested = s.synthetic_block_emitted = true; });
  auto request_id = next_synthetic_request_id("tolvex-plan-blocker:");
  {
    std::lock_guard lock(synthetic_mutex_);
    // Registered before the event is returned, so an answer can be matched to its thread through
    // take_synthetic_user_input_request.
    synthetic_user_input_requests_.insert_or_assign(request_id, *thread);
  }
  // The interrupt needs a turn id, so without one the question goes out alone. A failed send is
  // logged and doesn't hold the question back either.
  if (turn_id) {
    auto sent = fire_and_forget_request("turn/interrupt", {{"threadId", *thread}, {"turnId", *turn_id}});
    if (sent)
      log::info("[collaboration_mode_enforcement] interrupt_sent thread_id={} turn_id={} reason=plan_blocker_user_input",
                *thread, *turn_id);
    else
      log::warn("[collaboration_mode_enforcement] failed to interrupt plan turn thread_id={} turn_id={} error={}",
                *thread, *turn_id, sent.error());
  }
  return build_plan_blocker_user_input_event(*thread, turn_id, request_id, *reason);
}

// Asks whether to apply the plan when a turn completes in "plan" mode after a plan update. A
// question already raised in the same turn, such as one from maybe_emit_plan_blocker_user_input,
// prevents this one.
std::optional<json> WorkspaceSession::maybe_emit_plan_apply_user_input(const json& message) {
  if (!policy::strict_local_profile()) return std::nullopt;
  const std::string* method = method_of(message);
  if (!method || *method != "turn/completed") return std::nullopt;
  auto thread = extract_thread_id(message);
  if (!thread || get_thread_effective_mode(*thread) != "plan") return std::nullopt;
  auto record = read_plan_turn(*thread).value_or(PlanTurnState{});
  if (!record.plan_updated || record.user_input_requested) return std::nullopt;
  // synthetic_block_emitted is left alone here, unlike in the blocker case: the turn ended
  // normally, and its messages need no holding back.
  update_plan_turn(*thread, [](auto& s) { s.user_input_requested = true; });
  auto request_id = next_synthetic_request_id("tolvex-plan-apply:");
  {
    std::lock_guard lock(synthetic_mutex_);
    synthetic_user_input_requests_.insert_or_assign(request_id, *thread);
  }
  return build_plan_apply_user_input_event(*thread, record.turn_id, request_id);
}

namespace {

// A command or file change that ran (was not declined) changed something the
// user has to see, block or no block.
bool is_completed_change_that_ran(const json& message) {
  auto p = message.find("params");
  if (p == message.end() || !p->is_object()) return false;
  auto item = p->find("item");
  if (item == p->end() || !item->is_object()) return false;
  auto type = item->value("type", std::string());
  if (type != "commandExecution" && type != "fileChange") return false;
  auto status = item->find("status");
  // Only the exact status "declined" counts as not run. An item with no status, or with one that
  // isn't a string, is treated as having run, so it stays visible.
  return !(status != item->end() && status->is_string() && status->get<std::string>() == "declined");
}

}  // namespace

bool WorkspaceSession::should_suppress_after_synthetic_plan_block(const json& message) {
  if (!policy::strict_local_profile()) return false;
  const std::string* method = method_of(message);
  auto thread = extract_thread_id(message);
  if (!method || !thread) return false;
  auto record = read_plan_turn(*thread);
  if (!record || !record->synthetic_block_emitted) return false;
  const std::string& m = *method;
  // These exceptions have to come before the prefix test below, because item/tool/requestUserInput
  // and item/completed also start with "item/" and would be swallowed by it.
  if (m == "turn/completed" || m == "item/tool/requestUserInput") return false;
  if (m == "item/completed" && is_completed_change_that_ran(message)) return false;
  return m == "turn/error" || m.starts_with("item/") || m == "turn/planUpdated" || m == "turn/plan/updated" ||
         m == "processing/heartbeat";
}

// Must run after the plan methods have handled the closing message: they read the record for its
// text, flags and turn id, and would find nothing if it were erased first. Other methods, or a
// missing thread id, leave it in place.
void WorkspaceSession::clear_terminal_plan_turn_state(const std::optional<std::string>& thread_id,
                                                      const std::optional<std::string>& method) {
  if (!thread_id || !method || (*method != "turn/completed" && *method != "turn/error")) return;
  std::lock_guard lock(plan_turn_mutex_);
  if (auto it = plan_turn_states_.find(*thread_id); it != plan_turn_states_.end()) plan_turn_states_.erase(it);
}

// ---- Automatic compaction -------------------------------------------------------

bool WorkspaceSession::evaluate_auto_compaction(const std::string& thread_id, std::string_view method,
                                                std::optional<double> usage, std::uint64_t now_ms) {
  // The lock is held through the evaluation, since `state` refers into the shared map and may be
  // changed there. A thread seen for the first time starts with a default state.
  std::lock_guard lock(compaction_mutex_);
  auto& state = auto_compaction_threads_[thread_id];
  return evaluate_auto_compaction_state(state, method, usage, auto_compaction_enabled_,
                                                                    now_ms, auto_compaction_threshold_percent_);
}

void WorkspaceSession::clear_compaction_in_flight(const std::string& thread_id) {
  std::lock_guard lock(compaction_mutex_);
  // Uses find, so clearing an unknown thread creates no entry. The rest of the thread's compaction
  // state is kept for later evaluations.
  if (auto it = auto_compaction_threads_.find(thread_id); it != auto_compaction_threads_.end())
    it->second.compaction_in_flight = false;
}

}  // namespace tolvex::backend::app_server
