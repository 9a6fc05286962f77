// The batched event sink under many small notifications, as while a turn
// streams: how many events per second it takes, and how many front-end events
// they become, against the direct sink.
#include <benchmark/benchmark.h>

#include <atomic>

#include "core/scheduler.h"
#include "event_sink/batched_sink.h"

namespace app_event_sink_bench {
namespace {

using namespace tolvex;
using event_sink::AppServerEvent;

// A front end that only counts what crosses into it.
class CountingEmitter final : public event_sink::FrontendEmitter {
 public:
  Status emit(std::string_view, std::string_view payload) override {
    events.fetch_add(1, std::memory_order_relaxed);
    bytes.fetch_add(payload.size(), std::memory_order_relaxed);
    return {};
  }
  std::atomic<long> events{0};
  std::atomic<long> bytes{0};
};

nlohmann::json delta(int i) {
  return {{"method", "item/agentMessage/delta"},
          {"params", {{"threadId", "t-1"}, {"itemId", "i-1"}, {"delta", "token " + std::to_string(i)}}}};
}

// One producer, eight workspaces, a flush every 1000 events (a 40 ms tick at
// 25,000 events per second).
void BM_BatchedSinkManyEvents(benchmark::State& state) {
  auto emitter = std::make_shared<CountingEmitter>();
  core::ManualClock clock;
  core::Scheduler scheduler(clock);
  event_sink::BatchedWebviewEventSink sink(emitter, scheduler);
  auto tick = [&] {
    clock.advance(event_sink::kBatchFlushPeriod);
    scheduler.run_due();
  };
  const std::string workspaces[] = {"w0", "w1", "w2", "w3", "w4", "w5", "w6", "w7"};
  const auto message = delta(1);
  long n = 0;
  for (auto _ : state) {
    sink.emit_app_server_event(AppServerEvent{workspaces[n & 7], message});
    if (++n % 1000 == 0) tick();
  }
  tick();
  state.SetItemsProcessed(n);
  state.counters["frontend_events"] = static_cast<double>(emitter->events.load());
}

// Several session threads feeding one shared sink while the scheduler thread
// ticks every 40 ms.
void BM_BatchedSinkConcurrentProducers(benchmark::State& state) {
  static std::shared_ptr<CountingEmitter> emitter;
  static std::unique_ptr<core::Scheduler> scheduler;
  static std::unique_ptr<event_sink::BatchedWebviewEventSink> sink;
  if (state.thread_index() == 0) {
    emitter = std::make_shared<CountingEmitter>();
    scheduler = std::make_unique<core::Scheduler>();
    sink = std::make_unique<event_sink::BatchedWebviewEventSink>(emitter, *scheduler);
  }
  const std::string workspace = "w" + std::to_string(state.thread_index());
  const auto message = delta(state.thread_index());
  for (auto _ : state) sink->emit_app_server_event(AppServerEvent{workspace, message});
  state.SetItemsProcessed(state.iterations());
  if (state.thread_index() == 0) {
    sink.reset();  // the last flush delivers what is left
    scheduler.reset();
    state.counters["frontend_events"] = static_cast<double>(emitter->events.load());
  }
}

void BM_DirectSinkManyEvents(benchmark::State& state) {
  auto emitter = std::make_shared<CountingEmitter>();
  event_sink::WebviewEventSink sink(emitter);
  const auto message = delta(1);
  for (auto _ : state) sink.emit_app_server_event(AppServerEvent{"w0", message});
  state.SetItemsProcessed(state.iterations());
  state.counters["frontend_events"] = static_cast<double>(emitter->events.load());
}

BENCHMARK(BM_BatchedSinkManyEvents);
BENCHMARK(BM_BatchedSinkConcurrentProducers)->Threads(4)->UseRealTime();
BENCHMARK(BM_DirectSinkManyEvents);

}  // namespace
}  // namespace app_event_sink_bench
