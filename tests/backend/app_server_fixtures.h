/*
 * Gives tests something to plug into a live session and ways to read back what it did. A session
 * calls into the recording pool and events flow into the collecting sink, each storing what it
 * gets under its own mutex. The accessors hand out copies, so a test can inspect or poll them
 * while more calls arrive. A test usually attaches the doubles, drives the session, polls with the
 * waiting helper, then filters the copied messages by method name. Stopping a session comes last,
 * because it waits for the other owners to let go.
 */
#pragma once
// What the app-server client tests share: a recording stand-in for the
// runtime pool, a sink that keeps what it is given, messages read back from
// a RecordingEmitter, and waits on conditions.

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "backend/app_server/session.h"
#include "backend/app_server/lifecycle.h"
#include "backend/app_server/runtime_pool.h"
#include "core/deadline.h"
#include "event_sink/event_sink.h"
#include "event_sink/recording_emitter.h"
#include "types/workspace.h"
#include "support/waits.h"

namespace tolvex::testing {

// Waits until pred() holds, checking every few milliseconds.
inline bool eventually(const std::function<bool()>& pred,
                       core::Duration within = kHangBound.get()) {
  auto deadline = core::Deadline::after(within);
  while (!pred()) {
    // The condition is tried once more after expiry, so something that became true during the last
    // sleep still counts as success.
    if (deadline.expired()) return pred();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// Keeps every call a session makes to the pool.
class RecordingPool final : public backend::app_server::AppServerRuntimePool {
 public:
  // One reported end of a runtime, cut down to the values tests compare. The optional members stay
  // empty when the session passed none.
  struct End {
    std::string reason_code;
    std::optional<std::string> exit_signal;
    std::optional<std::int32_t> exit_code;
    std::uint32_t pending = 0;
    std::optional<std::uint32_t> process_id;
  };

  void handle_codex_runtime_event(const backend::app_server::WorkspaceSession&, const nlohmann::json& message) override {
    std::lock_guard lock(mutex_);
    messages_.push_back(message);
  }
  bool has_active_work_protection_for_session(std::string_view, std::string_view, std::optional<std::uint64_t>,
                                              std::optional<std::uint32_t>) override {
    // Read without the mutex, so a test should set the flag before a session can call in from
    // another thread.
    return active_work;
  }
  void record_runtime_end_context(std::string_view, std::string_view, std::vector<std::string> threads,
                                  std::vector<std::string> turns, std::vector<std::pair<std::string, std::string>>,
                                  std::string_view) override {
    // Each call replaces the lists of the one before, so only the latest end context can be read
    // back, whereas the ends themselves accumulate.
    std::lock_guard lock(mutex_);
    end_threads_ = std::move(threads);
    end_turns_ = std::move(turns);
  }
  bool record_runtime_ended_for_session(std::string_view, std::string_view, std::optional<std::uint32_t> pid,
                                        std::optional<std::uint64_t>, std::string_view reason_code,
                                        std::optional<std::string>, std::optional<std::string> signal,
                                        std::optional<std::int32_t> code, std::uint32_t pending) override {
    std::lock_guard lock(mutex_);
    // The string view is copied into an owned string because its text need not outlive the call.
    ends_.push_back({std::string(reason_code), signal, code, pending, pid});
    return true;
  }
  void note_foreground_turn_start_pending(const types::WorkspaceEntry&, std::string_view, std::string_view thread,
                                          std::uint64_t) override {
    // No lock is taken here, since note() takes it and the mutex is not recursive. The same holds
    // for the other foreground calls.
    note("turn-start-pending " + std::string(thread));
  }
  void note_foreground_thread_create_pending(const types::WorkspaceEntry&, std::string_view, std::uint64_t) override {
    note("thread-create-pending");
  }
  void note_foreground_resume_pending(const types::WorkspaceEntry&, std::string_view, std::string_view thread,
                                      std::optional<std::string>, std::string_view source, std::uint64_t) override {
    note("resume-pending " + std::string(thread) + " " + std::string(source));
  }
  void settle_foreground_work_timeout(std::string_view, std::string_view, std::string_view thread,
                                      std::optional<std::string>, std::string_view, std::string_view reason) override {
    note("settle " + std::string(thread) + " " + std::string(reason));
  }
  void clear_foreground_work(std::string_view, std::string_view, std::optional<std::string> thread,
                             std::optional<std::string>) override {
    // A clear that names no thread is kept as "clear *", which tells it apart from a clear of one
    // thread.
    note("clear " + thread.value_or("*"));
  }

  std::vector<nlohmann::json> messages() const {
    std::lock_guard lock(mutex_);
    return messages_;
  }
  std::vector<End> ends() const {
    std::lock_guard lock(mutex_);
    return ends_;
  }
  std::vector<std::string> foreground() const {
    std::lock_guard lock(mutex_);
    return foreground_;
  }
  std::vector<std::string> end_threads() const {
    std::lock_guard lock(mutex_);
    return end_threads_;
  }
  std::vector<std::string> end_turns() const {
    std::lock_guard lock(mutex_);
    return end_turns_;
  }

  // What the pool answers when asked whether active work protects a session, whichever session is
  // meant.
  bool active_work = false;

 private:
  void note(std::string text) {
    std::lock_guard lock(mutex_);
    foreground_.push_back(std::move(text));
  }
  mutable std::mutex mutex_;
  std::vector<nlohmann::json> messages_;
  std::vector<End> ends_;
  std::vector<std::string> foreground_;
  std::vector<std::string> end_threads_, end_turns_;
};

// A sink that keeps the events it is given, in order.
class CollectingSink final : public event_sink::EventSink {
 public:
  void emit_app_server_event(event_sink::AppServerEvent event) override {
    std::lock_guard lock(mutex_);
    events_.push_back(std::move(event));
  }
  void emit_terminal_output(event_sink::TerminalOutput) override {}
  bool takes_params_text() const override { return takes_text; }
  std::vector<event_sink::AppServerEvent> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }
  std::vector<nlohmann::json> messages() const {
    std::lock_guard lock(mutex_);
    std::vector<nlohmann::json> out;
    for (const auto& e : events_) out.push_back(e.message);
    return out;
  }
  // Filters a copy taken by messages(), which does its own locking; holding the mutex here as well
  // would deadlock.
  std::vector<nlohmann::json> with_method(std::string_view method) const {
    std::vector<nlohmann::json> out;
    for (auto& m : messages())
      if (m.is_object() && m.value("method", "") == method) out.push_back(m);
    return out;
  }
  // Whether it asks for deferred params members as text, as the webview sinks do.
  bool takes_text = false;

 private:
  mutable std::mutex mutex_;
  std::vector<event_sink::AppServerEvent> events_;
};

// Every app-server message that reached the front end, batched or not, in order.
inline std::vector<nlohmann::json> emitted_messages(const event_sink::RecordingEmitter& emitter) {
  // Batched and single events end up in one flat list. A batch payload holding events A and B
  // followed by a single event C gives the messages A, B, C, so order checks need not know how the
  // events were grouped.
  std::vector<nlohmann::json> out;
  for (const auto& e : emitter.events()) {
    // Kept in a local because the loop below walks its elements by reference.
    auto payload = e.payload();
    if (e.name == event_sink::kAppServerEventBatchName) {
      for (auto& event : payload) out.push_back(event["message"]);
    } else if (e.name == event_sink::kAppServerEventName) {
      out.push_back(payload["message"]);
    }
  }
  return out;
}

// The object check comes first because value() throws on JSON that is not an object; such messages
// are skipped.
inline std::vector<nlohmann::json> with_method(const std::vector<nlohmann::json>& messages, std::string_view method) {
  std::vector<nlohmann::json> out;
  for (const auto& m : messages)
    if (m.is_object() && m.value("method", "") == method) out.push_back(m);
  return out;
}

// Stops a session's child and waits until its reader tasks have let go of it,
// so nothing of a test outlives it.
inline void stop_session(const std::shared_ptr<backend::app_server::WorkspaceSession>& session) {
  if (!session) return;
  // The flag goes up before the kill, so whatever watches the child can already see it when the
  // exit shows.
  session->shutdown_requested.store(true);
  // The wait below ends when the use count is 1, meaning the caller's pointer is the last owner. A
  // caller that keeps a second copy would sit through the full 20 seconds. The result is dropped,
  // so a slow release does not fail the test by itself.
  backend::app_server::kill_child_group_and_reap(*session);
  (void)eventually([&] { return session.use_count() == 1; }, std::chrono::seconds(20));
}

inline types::WorkspaceEntry workspace_entry(std::string id, std::string path) {
  types::WorkspaceEntry entry;
  // The id is copied here and moved only in the next step; the other order would leave the entry
  // with a moved-from id.
  entry.id = id;
  entry.name = std::move(id);
  entry.path = std::move(path);
  return entry;
}

}  // namespace tolvex::testing
