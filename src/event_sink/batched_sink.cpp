#include "event_sink/batched_sink.h"

#include <algorithm>

#include "core/env.h"
#include "core/log.h"
#include "core/unicode.h"

namespace tolvex::event_sink {
namespace {

constexpr std::size_t kIdleFlushesBeforeRelease = 25;

// A failed emit loses the event; nothing is retried, and a fault of the
// emitter never reaches the session or terminal that produced the event.
void emit_quietly(FrontendEmitter& emitter, std::string_view name, std::string_view payload) {
  try {
    (void)emitter.emit(name, payload);
  } catch (const std::exception& e) {
    log::warn("[event_sink] emitting {} failed: {}", name, e.what());
  } catch (...) {
    log::warn("[event_sink] emitting {} failed", name);
  }
}

// `text` is the caller's buffer for the batch's text.
void emit_batch(FrontendEmitter& emitter, const std::vector<AppServerEvent>& batch, std::string& text) {
  write_batch_json(text, batch);
  emit_quietly(emitter, kAppServerEventBatchName, text);
}

void emit_terminal(FrontendEmitter& emitter, const TerminalOutput& output) {
  auto payload = types::to_answer_form(output);
  emit_quietly(emitter, kTerminalOutputEventName, payload);
  if (output.terminal_id == kRuntimeConsoleTerminalId) emit_quietly(emitter, kRuntimeLogLineAppendedEventName, payload);
}

}  // namespace

const std::deque<AppServerEvent>& BatchedEventState::push(AppServerEvent event) {
  auto it = workspace_batches.find(event.workspace_id);
  if (it == workspace_batches.end()) {
    workspace_order.push_back(event.workspace_id);
    it = workspace_batches.emplace(event.workspace_id, std::deque<AppServerEvent>{}).first;
  }
  it->second.push_back(std::move(event));
  return it->second;
}

std::optional<std::vector<AppServerEvent>> BatchedEventState::drain_workspace_batch(const std::string& workspace_id) {
  auto node = workspace_batches.extract(workspace_id);
  if (node.empty()) return std::nullopt;
  std::erase(workspace_order, workspace_id);
  auto& queue = node.mapped();
  if (queue.empty()) return std::nullopt;
  return std::vector<AppServerEvent>(std::make_move_iterator(queue.begin()), std::make_move_iterator(queue.end()));
}

std::vector<std::vector<AppServerEvent>> BatchedEventState::drain_all_workspace_batches() {
  std::vector<std::vector<AppServerEvent>> out;
  auto order = std::exchange(workspace_order, {});
  for (const auto& id : order) {
    auto node = workspace_batches.extract(id);
    if (node.empty() || node.mapped().empty()) continue;
    auto& queue = node.mapped();
    out.emplace_back(std::make_move_iterator(queue.begin()), std::make_move_iterator(queue.end()));
  }
  return out;
}

bool ends_turn_or_runtime(const nlohmann::json& message) {
  if (!message.is_object()) return false;
  auto it = message.find("method");
  if (it == message.end() || !it->is_string()) return false;
  const auto& method = it->get_ref<const std::string&>();
  return method == "turn/completed" || method == "runtime/ended" || method == "turn/error";
}

// ---- direct sink ----

WebviewEventSink::WebviewEventSink(std::shared_ptr<FrontendEmitter> emitter) : emitter_(std::move(emitter)) {}

void WebviewEventSink::emit_app_server_event(AppServerEvent event) {
  std::string payload;
  append_json(payload, event);
  emit_quietly(*emitter_, kAppServerEventName, payload);
}

void WebviewEventSink::emit_terminal_output(TerminalOutput output) { emit_terminal(*emitter_, output); }

// ---- batched sink ----

struct BatchedWebviewEventSink::Core {
  explicit Core(std::shared_ptr<FrontendEmitter> e) : emitter(std::move(e)) {}
  ~Core() {
    flush_task.cancel();  // no tick runs after this
    flush();              // what the last tick did not see still goes out
  }

  // The ordering lock is held from a drain to the end of its emission, so an
  // immediate drain of a workspace cannot overtake a batch drained before it.
  std::unique_lock<std::mutex> lock_order() {
    std::unique_lock order(emit_mutex, std::try_to_lock);
    if (!order.owns_lock()) {
      if (ordering_wait_hook) ordering_wait_hook();
      order.lock();
    }
    return order;
  }

  void flush() {
    auto order = lock_order();
    std::vector<std::vector<AppServerEvent>> batches;
    {
      std::lock_guard lock(state_mutex);
      batches = state.drain_all_workspace_batches();
    }
    for (const auto& batch : batches) emit_batch(*emitter, batch, batch_text);
    // A sink idle for a second gives back the room its largest batch took.
    idle_flushes = batches.empty() ? idle_flushes + 1 : 0;
    if (idle_flushes == kIdleFlushesBeforeRelease) std::string().swap(batch_text);
  }

  std::shared_ptr<FrontendEmitter> emitter;
  std::mutex emit_mutex;  // taken before state_mutex, never after
  // The text of the batch being emitted, under emit_mutex. Reused: a stream
  // writes megabytes a second, and fresh pages for each batch cost more
  // than writing it.
  std::string batch_text;
  std::size_t idle_flushes = 0;  // under emit_mutex
  mutable std::mutex state_mutex;
  BatchedEventState state;
  std::function<void()> ordering_wait_hook;
  core::ScheduledTask flush_task;
};

BatchedWebviewEventSink::BatchedWebviewEventSink(std::shared_ptr<FrontendEmitter> emitter, core::Scheduler& scheduler,
                                                 core::Duration period)
    : core_(std::make_shared<Core>(std::move(emitter))) {
  // The task holds the state weakly: it ends with the last sink that shares it.
  std::weak_ptr<Core> weak = core_;
  core_->flush_task = scheduler.every(
      "event_sink.flush", period,
      [weak] {
        if (auto core = weak.lock()) core->flush();
      },
      core::Duration::zero());
}

void BatchedWebviewEventSink::emit_app_server_event(AppServerEvent event) {
  std::string workspace_id;
  bool queued = false;
  if (!ends_turn_or_runtime(event.message)) {
    std::lock_guard lock(core_->state_mutex);
    const auto& queue = core_->state.push(std::move(event));
    if (queue.size() < kMaxQueuedEventsPerWorkspace) return;
    // Full: this producer drains the workspace itself, below.
    workspace_id = queue.back().workspace_id;
    queued = true;
  }
  auto order = core_->lock_order();
  std::optional<std::vector<AppServerEvent>> batch;
  {
    std::lock_guard lock(core_->state_mutex);
    if (!queued) {
      workspace_id = event.workspace_id;
      core_->state.push(std::move(event));
    }
    batch = core_->state.drain_workspace_batch(workspace_id);
  }
  if (batch) emit_batch(*core_->emitter, *batch, core_->batch_text);
}

void BatchedWebviewEventSink::emit_terminal_output(TerminalOutput output) { emit_terminal(*core_->emitter, output); }

void BatchedWebviewEventSink::flush() { core_->flush(); }

void BatchedWebviewEventSink::set_ordering_wait_hook(std::function<void()> hook) {
  core_->ordering_wait_hook = std::move(hook);
}

std::size_t BatchedWebviewEventSink::pending() const {
  std::lock_guard lock(core_->state_mutex);
  std::size_t n = 0;
  for (const auto& [id, queue] : core_->state.workspace_batches) n += queue.size();
  return n;
}

// ---- choice ----

void AppServerEventSink::emit_app_server_event(AppServerEvent event) {
  std::visit([&](auto& sink) { sink.emit_app_server_event(std::move(event)); }, sink_);
}

void AppServerEventSink::emit_terminal_output(TerminalOutput output) {
  std::visit([&](auto& sink) { sink.emit_terminal_output(std::move(output)); }, sink_);
}

bool batching_disabled_by(std::optional<std::string_view> value) {
  if (!value || !unicode::is_valid_utf8(*value)) return false;
  std::string v(unicode::trim(*value));
  for (auto& c : v)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return v == "0" || v == "no" || v == "off" || v == "false";
}

AppServerEventSink build_event_sink(std::shared_ptr<FrontendEmitter> emitter, core::Scheduler& scheduler) {
  auto value = env::get("TOLVEX_APP_SERVER_EVENT_BATCH");
  if (batching_disabled_by(value ? std::optional<std::string_view>(*value) : std::nullopt))
    return AppServerEventSink(WebviewEventSink(std::move(emitter)));
  return AppServerEventSink(BatchedWebviewEventSink(std::move(emitter), scheduler));
}

}  // namespace tolvex::event_sink
