#pragma once
// The two event sinks of the desktop application and the choice between them.
//
// WebviewEventSink emits each app-server notification at once as
// "app-server-event". BatchedWebviewEventSink queues them per workspace and
// emits each workspace's queue as one "app-server-event-batch" every 40 ms, or
// at once when a notification ends a turn or the runtime or the queue is full.
// Terminal output is never batched.

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include "core/deadline.h"
#include "core/scheduler.h"
#include "event_sink/event_sink.h"

namespace tolvex::event_sink {

inline constexpr core::Duration kBatchFlushPeriod{40};
// A workspace's queue never holds more: the producer that fills it emits the
// batch itself, so a stream faster than the ticks waits for its own emission
// instead of growing the queue without end.
inline constexpr std::size_t kMaxQueuedEventsPerWorkspace = 1024;

// Pending app-server events per workspace.
struct BatchedEventState {
  // Each workspace with pending events once, in the order its first pending
  // event arrived.
  std::deque<std::string> workspace_order;
  // Invariant: a key here iff it stands in workspace_order; no queue is empty.
  std::unordered_map<std::string, std::deque<AppServerEvent>> workspace_batches;

  // The event's workspace queue, the event last in it.
  const std::deque<AppServerEvent>& push(AppServerEvent event);
  // That workspace's events in arrival order, or nothing when it had none.
  std::optional<std::vector<AppServerEvent>> drain_workspace_batch(const std::string& workspace_id);
  // One non-empty list per workspace, in workspace_order.
  std::vector<std::vector<AppServerEvent>> drain_all_workspace_batches();
};

// Whether a notification ends a turn or the runtime ("turn/completed",
// "turn/error", "runtime/ended" as the message's own string "method").
bool ends_turn_or_runtime(const nlohmann::json& message);

class WebviewEventSink final : public EventSink {
 public:
  explicit WebviewEventSink(std::shared_ptr<FrontendEmitter> emitter);
  void emit_app_server_event(AppServerEvent event) override;
  void emit_terminal_output(TerminalOutput output) override;
  bool takes_params_text() const override { return true; }

 private:
  std::shared_ptr<FrontendEmitter> emitter_;
};

// Copies share one queue state and one flush task on the scheduler; its first
// tick comes at once. The flush task stops when the last copy is gone, after
// delivering what was still queued; batches of one workspace reach the front
// end in the order they were drained.
class BatchedWebviewEventSink final : public EventSink {
 public:
  BatchedWebviewEventSink(std::shared_ptr<FrontendEmitter> emitter, core::Scheduler& scheduler,
                          core::Duration period = kBatchFlushPeriod);
  void emit_app_server_event(AppServerEvent event) override;
  void emit_terminal_output(TerminalOutput output) override;
  bool takes_params_text() const override { return true; }

  // Drains every workspace and emits the batches now (what a tick does).
  void flush();
  // Events waiting for the next tick (tests, diagnostics).
  std::size_t pending() const;
  // Tests: called on the thread of an emission that has to wait for another
  // emission of this sink to finish first.
  void set_ordering_wait_hook(std::function<void()> hook);

 private:
  struct Core;
  std::shared_ptr<Core> core_;
};

// Either sink; copies of the batched form share its state.
class AppServerEventSink final : public EventSink {
 public:
  explicit AppServerEventSink(WebviewEventSink sink) : sink_(std::move(sink)) {}
  explicit AppServerEventSink(BatchedWebviewEventSink sink) : sink_(std::move(sink)) {}
  void emit_app_server_event(AppServerEvent event) override;
  void emit_terminal_output(TerminalOutput output) override;
  bool takes_params_text() const override { return true; }
  bool is_batched() const { return std::holds_alternative<BatchedWebviewEventSink>(sink_); }

 private:
  std::variant<WebviewEventSink, BatchedWebviewEventSink> sink_;
};

// True when TOLVEX_APP_SERVER_EVENT_BATCH asks for direct emission: after
// trimming and ASCII lower-casing exactly "0", "no", "off" or "false".
bool batching_disabled_by(std::optional<std::string_view> value);

// Reads TOLVEX_APP_SERVER_EVENT_BATCH on every call: a direct sink when it
// switches batching off, else a new batched sink with its own state.
AppServerEventSink build_event_sink(std::shared_ptr<FrontendEmitter> emitter, core::Scheduler& scheduler);

}  // namespace tolvex::event_sink
