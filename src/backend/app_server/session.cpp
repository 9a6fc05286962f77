/*
 * Carries JSON messages to one child process and pairs each numbered request with the response
 * that a reader hands back. A request waits on a one-shot receiver whose sender sits in a table
 * under its id; an answer, a time-out or the end of the runtime takes it out again. Late answers
 * are looked up in a second table of timed-out requests. Each table has its own mutex, and
 * channels and waiting senders are served after the lock is released. The end of the runtime
 * empties these tables once, tells the pool and, if work was affected, the event sink. A
 * process-wide table separately counts starts and session pids.
 */
#include "backend/app_server/session.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>
#include <mutex>
#include <set>

#include "core/unicode.h"
#include "event_sink/event_sink.h"
#include "types/json_io.h"

namespace tolvex::backend::app_server {

using nlohmann::json;
using namespace app_server;

namespace {

// Drops records older than the retention time. A record made at 1000 is still kept at 601000 (age
// exactly 600000) and goes at 601001.
void prune_timed_out(std::map<std::uint64_t, TimedOutRequest>& table, std::uint64_t now) {
  std::erase_if(table, [&](const auto& entry) {
    std::uint64_t at = entry.second.timed_out_at_ms;
    // A record may be newer than `now`, because take_timed_out_request reads the clock before it
    // locks. Without the clamp to 0 the unsigned subtraction would wrap and drop a fresh record.
    return (now > at ? now - at : 0) > kTimedOutRetentionMs;
  });
}

// Process-wide counts behind codex_children_in_use(); the mutex guards all the other fields.
struct ChildrenInUse {
  std::mutex mutex;
  std::uint64_t starts_begun = 0;
  std::size_t starting = 0;
  // A multiset, because the system can give a pid out again while an older session object that
  // recorded the same number still exists.
  std::multiset<std::uint32_t> session_pids;
};

// A function-local static is built on first use, and C++ makes that initialisation thread-safe.
ChildrenInUse& children_in_use() {
  static ChildrenInUse table;
  return table;
}

}  // namespace

// Copies everything under one lock, so the counts and the pids belong to the same moment. The pids
// come out ascending, with duplicates kept.
CodexChildrenInUse codex_children_in_use() {
  auto& t = children_in_use();
  std::lock_guard lock(t.mutex);
  return {t.starts_begun, t.starting, {t.session_pids.begin(), t.session_pids.end()}};
}

CodexStartInProgress::CodexStartInProgress() {
  auto& t = children_in_use();
  std::lock_guard lock(t.mutex);
  // Never counted down, so two snapshots with different values show that a start began between
  // them, even if `starting` is 0 in both.
  ++t.starts_begun;
  ++t.starting;
}

CodexStartInProgress::~CodexStartInProgress() {
  auto& t = children_in_use();
  std::lock_guard lock(t.mutex);
  --t.starting;
}

std::string_view shutdown_source_label(RuntimeShutdownSource source) {
  switch (source) {
    case RuntimeShutdownSource::user_manual_shutdown: return "user_manual_shutdown";
    case RuntimeShutdownSource::manual_release: return "manual_release";
    case RuntimeShutdownSource::internal_replacement: return "internal_replacement";
    case RuntimeShutdownSource::stale_reuse_cleanup: return "stale_reuse_cleanup";
    case RuntimeShutdownSource::settings_restart: return "settings_restart";
    case RuntimeShutdownSource::app_exit: return "app_exit";
    case RuntimeShutdownSource::idle_eviction: return "idle_eviction";
    case RuntimeShutdownSource::manual_shutdown: return "manual_shutdown";
  }
  // Reached only by a value outside the enumerators. With no default case, the compiler can warn
  // when a new source lacks a label.
  return "";
}

// The texts are not derived from the labels, so a new source needs an entry in both switches.
std::string_view shutdown_source_stale_reuse_text(RuntimeShutdownSource source) {
  switch (source) {
    case RuntimeShutdownSource::user_manual_shutdown: return "user-manual-shutdown-requested";
    case RuntimeShutdownSource::manual_release: return "manual-release-requested";
    case RuntimeShutdownSource::internal_replacement: return "internal-replacement-shutdown-requested";
    case RuntimeShutdownSource::stale_reuse_cleanup: return "stale-reuse-cleanup-shutdown-requested";
    case RuntimeShutdownSource::settings_restart: return "settings-restart-shutdown-requested";
    case RuntimeShutdownSource::app_exit: return "app-exit-shutdown-requested";
    case RuntimeShutdownSource::idle_eviction: return "idle-eviction-shutdown-requested";
    case RuntimeShutdownSource::manual_shutdown: return "manual-shutdown-requested";
  }
  return "";
}

WorkspaceSession::WorkspaceSession(types::WorkspaceEntry entry, std::unique_ptr<process::Child> child,
                                   std::string wrapper_kind, std::string resolved_bin, std::uint64_t started_at_ms)
    : entry_(std::move(entry)),
      child_(std::move(child)),
      wrapper_kind_(std::move(wrapper_kind)),
      resolved_bin_(std::move(resolved_bin)),
      started_at_ms_(started_at_ms) {
  // Without a child or with a pid of 0 or less, process_id_ stays empty; the session then never
  // enters the pid table and the destructor has nothing to take out.
  if (child_ && child_->pid() > 0) process_id_ = static_cast<std::uint32_t>(child_->pid());
  if (process_id_) {
    auto& t = children_in_use();
    std::lock_guard lock(t.mutex);
    t.session_pids.insert(*process_id_);
  }
}

WorkspaceSession::~WorkspaceSession() {
  if (!process_id_) return;
  auto& t = children_in_use();
  std::lock_guard lock(t.mutex);
  // Erases through the iterator to remove a single entry; erasing by value would also remove the
  // equal pid of another session.
  if (auto it = t.session_pids.find(*process_id_); it != t.session_pids.end()) t.session_pids.erase(it);
}

void WorkspaceSession::attach_runtime_manager(std::shared_ptr<AppServerRuntimePool> manager) {
  // Declared outside the locked block, so if this was the last reference, the earlier pool is
  // destroyed after the mutex is released.
  std::shared_ptr<AppServerRuntimePool> old;
  {
    std::lock_guard lock(runtime_manager_mutex_);
    old = std::exchange(runtime_manager_, std::move(manager));
  }
}

types::WorkspaceEntry WorkspaceSession::pool_entry() const {
  auto entry = entry_;
  entry.id = runtime_key();
  return entry;
}

// Returns an owning copy, so the pool stays alive while the caller uses it even if another one is
// attached meanwhile.
std::shared_ptr<AppServerRuntimePool> WorkspaceSession::runtime_manager() const {
  std::lock_guard lock(runtime_manager_mutex_);
  return runtime_manager_;
}

// If idle_eviction is recorded first, a later app_exit gets false and the reported label stays
// "idle_eviction".
bool WorkspaceSession::record_shutdown_source(RuntimeShutdownSource source) {
  std::lock_guard lock(shutdown_source_mutex_);
  if (shutdown_source_) return false;
  shutdown_source_ = source;
  return true;
}

std::optional<RuntimeShutdownSource> WorkspaceSession::shutdown_source() const {
  std::lock_guard lock(shutdown_source_mutex_);
  return shutdown_source_;
}

// Writes plain fields without a lock, so call it before other threads can read them.
void WorkspaceSession::set_auto_compaction(double threshold_percent, bool enabled) {
  auto_compaction_threshold_percent_ = threshold_percent;
  auto_compaction_enabled_ = enabled;
}

Status WorkspaceSession::write_message(const json& value) {
  std::string line;
  try {
    // A value that cannot be serialised comes back as an error text, and nothing has been written
    // to the child by then.
    line = types::write_json(value, types::JsonForm::Answer);
  } catch (const std::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
  line += '\n';
  // The child is never released while the session lives; its own lock keeps
  // concurrent lines whole.
  if (!child_) return std::unexpected(std::string("stdin is closed"));
  return child_->write_stdin(line);
}

Result<json> WorkspaceSession::send_request(const std::string& method, json params) {
  return send_request_with_timeout(method, std::move(params), kRequestTimeout.get());
}

// Blocks the calling thread until an answer, a failure or the time-out, so it must not run on the
// thread that delivers the responses.
Result<json> WorkspaceSession::send_request_with_timeout(const std::string& method, json params,
                                                         core::Duration timeout) {
  std::uint64_t id = take_request_id();
  auto [sender, receiver] = core::OneShot<json>::make();
  {
    std::lock_guard lock(pending_mutex_);
    // Registered before the write, because the reader may see the answer before write_message
    // returns.
    pending_requests_.insert_or_assign(id, std::move(sender));
  }
  // `params` is copied, not moved, since the time-out path below still reads the thread id from
  // it.
  json request = {{"id", id}, {"method", method}, {"params", params}};
  if (auto written = write_message(request); !written) {
    std::lock_guard lock(pending_mutex_);
    pending_requests_.erase(id);
    return std::unexpected(written.error());
  }
  auto outcome = receiver.wait(core::Deadline::after(timeout));
  if (outcome) return std::move(*outcome);
  switch (outcome.error().kind) {
    // handle_runtime_end fails the sender after taking it out of the table, so there is no entry
    // left to erase here.
    case core::OneShotError::Failed:
      return std::unexpected(outcome.error().message);
    // The sender went away without giving an answer or an error.
    case core::OneShotError::Closed: {
      std::lock_guard lock(pending_mutex_);
      pending_requests_.erase(id);
      return std::unexpected(std::string("request canceled"));
    }
    case core::OneShotError::Timeout:
      break;
  }
  {
    std::lock_guard lock(pending_mutex_);
    pending_requests_.erase(id);
  }
  // The answer may have come in the moment between the wait and the removal.
  if (receiver.ready()) {
    // A zero deadline only collects what is already there. An answer or failure that made it in
    // time wins over the time-out.
    auto late = receiver.wait(core::Deadline::zero());
    if (late) return std::move(*late);
    if (late.error().kind == core::OneShotError::Failed) return std::unexpected(late.error().message);
  }
  // Kept so that complete_response can still make an event of a late "turn/start" answer. Until it
  // is taken or pruned, the record also counts as pending in the end report.
  record_timed_out_request(id, {method, extract_request_thread_id(params), now_millis()});
  return std::unexpected(std::string("request timed out"));
}

// Takes an id but registers no sender, so the answer finds nobody waiting; success means only that
// the line was written.
Status WorkspaceSession::fire_and_forget_request(const std::string& method, json params) {
  return write_message({{"id", take_request_id()}, {"method", method}, {"params", std::move(params)}});
}

Status WorkspaceSession::send_notification(const std::string& method, std::optional<json> params) {
  json message = {{"method", method}};
  // Without params the key is left out altogether instead of being sent as null.
  if (params) message["params"] = std::move(*params);
  return write_message(message);
}

Status WorkspaceSession::send_response(json id, json result) {
  return write_message({{"id", std::move(id)}, {"result", std::move(result)}});
}

// The answer's content is not looked at, so one holding "error" passes too. A probe that times out
// leaves a timed-out record like any other request.
Status WorkspaceSession::probe_health(core::Duration timeout) {
  auto answer = send_request_with_timeout("model/list", json::object(), timeout);
  if (!answer) return std::unexpected(answer.error());
  return {};
}

void WorkspaceSession::record_timed_out_request(std::uint64_t id, TimedOutRequest request) {
  std::lock_guard lock(timed_out_mutex_);
  // The new record's own time serves as the current time for pruning.
  prune_timed_out(timed_out_requests_, request.timed_out_at_ms);
  timed_out_requests_.insert_or_assign(id, std::move(request));
}

std::optional<TimedOutRequest> WorkspaceSession::take_timed_out_request(std::uint64_t id) {
  std::uint64_t now = now_millis();
  std::lock_guard lock(timed_out_mutex_);
  // Pruned before the lookup, so an expired record is never returned.
  prune_timed_out(timed_out_requests_, now);
  auto it = timed_out_requests_.find(id);
  if (it == timed_out_requests_.end()) return std::nullopt;
  auto out = std::move(it->second);
  timed_out_requests_.erase(it);
  return out;
}

std::size_t WorkspaceSession::pending_request_count() const {
  std::lock_guard lock(pending_mutex_);
  return pending_requests_.size();
}

// With consult_timed_out unset, an unmatched id changes nothing. A true result means a waiting
// request took the message; false is also the result when *late_event was filled.
bool WorkspaceSession::complete_response(std::uint64_t id, json message, std::optional<json>* late_event,
                                         bool consult_timed_out) {
  std::unique_lock lock(pending_mutex_);
  auto it = pending_requests_.find(id);
  if (it != pending_requests_.end()) {
    auto sender = std::move(it->second);
    pending_requests_.erase(it);
    // Released before sending, so the woken caller does not run into this lock.
    lock.unlock();
    sender.send(std::move(message));
    return true;
  }
  if (!consult_timed_out) return false;
  // Held through the timed-out lookup, so a request cannot time out in between.
  auto record = take_timed_out_request(id);
  // The record is already used up here, whatever its method. This path locks pending_mutex_ and
  // then timed_out_mutex_; code that needs both must keep that order.
  if (!record || record->method != "turn/start" || !late_event) return false;
  *late_event = response_error_message(message)
                    ? build_late_turn_error_event(message, *record)
                    : build_late_turn_started_event(message);
  return false;
}

void WorkspaceSession::register_background_thread(const std::string& thread_id, BackgroundChannel channel) {
  std::lock_guard lock(background_mutex_);
  // Replaces an earlier channel of the same thread without closing it.
  background_thread_callbacks_.insert_or_assign(thread_id, std::move(channel));
  // Stored under the lock so the count follows the table; the release store pairs with the acquire
  // load in has_background_threads().
  background_count_.store(background_thread_callbacks_.size(), std::memory_order_release);
}

// Does not close the channel, unlike the end of the runtime; an unknown id changes nothing.
void WorkspaceSession::remove_background_thread(const std::string& thread_id) {
  std::lock_guard lock(background_mutex_);
  if (auto it = background_thread_callbacks_.find(thread_id); it != background_thread_callbacks_.end())
    background_thread_callbacks_.erase(it);
  background_count_.store(background_thread_callbacks_.size(), std::memory_order_release);
}

bool WorkspaceSession::is_background_thread(const std::string& thread_id) const {
  std::lock_guard lock(background_mutex_);
  return background_thread_callbacks_.contains(thread_id);
}

bool WorkspaceSession::route_to_background_thread(const std::string& thread_id, const json& message) {
  BackgroundChannel channel;
  {
    std::lock_guard lock(background_mutex_);
    auto it = background_thread_callbacks_.find(thread_id);
    if (it == background_thread_callbacks_.end()) return false;
    channel = it->second;
  }
  // Sent outside the lock on a shared copy. The result is ignored: the message still counts as
  // routed when the channel is null or does not take it.
  if (channel) (void)channel->try_send(message);
  return true;
}

void WorkspaceSession::record_runtime_event_activity(const json& message) {
  std::lock_guard lock(active_turns_mutex_);
  apply_runtime_event_activity(active_turns_, message);
}

std::map<std::string, std::string> WorkspaceSession::active_turns() const {
  std::lock_guard lock(active_turns_mutex_);
  return active_turns_;
}

// Copies the three tables one after another and never holds two locks at once, so the parts may
// differ by a moment.
RuntimeEndContext WorkspaceSession::collect_runtime_end_context() const {
  auto turns = active_turns();
  std::map<std::uint64_t, TimedOutRequest> timed_out;
  {
    std::lock_guard lock(timed_out_mutex_);
    timed_out = timed_out_requests_;
  }
  std::vector<std::string> background;
  {
    std::lock_guard lock(background_mutex_);
    for (const auto& [id, channel] : background_thread_callbacks_) background.push_back(id);
  }
  // The qualification is needed: unqualified, the name would find this member function and not the
  // free one.
  return app_server::collect_runtime_end_context(turns, timed_out, background);
}

void WorkspaceSession::handle_runtime_end(event_sink::EventSink& sink, const RuntimeEndReason& reason) {
  bool expected = false;
  // Only the first caller gets past this exchange, even when several threads notice the end
  // together.
  if (!runtime_end_emitted.compare_exchange_strong(expected, true)) return;
  runtime_end_reported_.notify();
  // Must come before the tables are emptied below, or the affected threads and turns would be
  // lost.
  auto context = collect_runtime_end_context();
  std::map<std::uint64_t, core::OneShot<json>::Sender> pending;
  {
    std::lock_guard lock(pending_mutex_);
    // Swapped out so that the waiters are failed without the lock. Each blocked send_request then
    // returns reason.message as its error.
    pending.swap(pending_requests_);
  }
  for (auto& [id, sender] : pending) sender.fail(reason.message);
  std::uint64_t failed = pending.size();
  std::uint64_t timed_out = 0;
  {
    std::lock_guard lock(timed_out_mutex_);
    timed_out = timed_out_requests_.size();
    timed_out_requests_.clear();
  }
  {
    std::lock_guard lock(resume_mutex_);
    resume_pending_turns_.clear();
    resume_count_.store(0, std::memory_order_release);
  }
  std::map<std::string, BackgroundChannel, std::less<>> channels;
  {
    std::lock_guard lock(background_mutex_);
    channels.swap(background_thread_callbacks_);
    background_count_.store(0, std::memory_order_release);
  }
  for (auto& [id, channel] : channels)
    if (channel) channel->close();
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint32_t>::max();
  // Two waiting requests and one timed-out request give 3; a sum too large for 32 bits is capped,
  // not wrapped.
  auto pending_count = static_cast<std::uint32_t>(std::min(kMax, failed + timed_out));

  auto manager = runtime_manager();
  bool had_active_work = false;
  if (manager)
    had_active_work = manager->has_active_work_protection_for_session("codex", runtime_key(), started_at_ms_,
                                                                      process_id_);
  // The flag also covers a session with no pool attached, or one whose pool reports no protection.
  if (!had_active_work) had_active_work = active_work_at_shutdown.load();
  if (manager) {
    manager->record_runtime_end_context("codex", runtime_key(), context.affected_thread_ids,
                                        context.affected_turn_ids, context.active_turns, reason.reason_code);
    (void)manager->record_runtime_ended_for_session("codex", runtime_key(), process_id_, started_at_ms_,
                                                    reason.reason_code, reason.message, reason.exit_signal,
                                                    reason.exit_code, pending_count);
  }
  manager.reset();
  // A runtime that ended idle sends no event, although the pool has been told above. One
  // unanswered request is enough to send it.
  bool emit = context.had_active_lease || !context.affected_thread_ids.empty() ||
              !context.affected_turn_ids.empty() || !context.active_turns.empty() || pending_count > 0 ||
              had_active_work;
  if (!emit) return;
  auto source = shutdown_source();
  std::optional<std::string_view> label;
  if (source) label = shutdown_source_label(*source);
  auto message = build_runtime_ended_event(
      workspace_id(), reason.reason_code, reason.message, reason.exit_code, reason.exit_signal, label,
      runtime_generation(process_id_, started_at_ms_), process_id_, started_at_ms_, context, pending_count);
  sink.emit_app_server_event({workspace_id(), std::move(message)});
}

// The most specific reason comes first: a session evicted as idle answers
// "idle-eviction-shutdown-requested" even after its end was reported. The bare flag gives the same
// text as the manual_shutdown source.
std::optional<std::string> WorkspaceSession::stale_reuse_reason() const {
  if (auto source = shutdown_source()) return std::string(shutdown_source_stale_reuse_text(*source));
  if (shutdown_requested.load()) return std::string("manual-shutdown-requested");
  if (runtime_end_emitted.load()) return std::string("runtime-end-emitted");
  return std::nullopt;
}

}  // namespace tolvex::backend::app_server
