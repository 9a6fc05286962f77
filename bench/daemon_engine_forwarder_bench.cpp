// A Claude turn's events as the daemon's clients receive them: the recorded
// Claude turn of engine_forwarder_bench, repeated to 10^6 events through the
// Claude forwarder into the daemon's front end (DaemonFrontendEmitter, its
// event hub and server, in this process) and out to 1 and 8 authenticated
// control connections on loopback, each read to the end by a thread of its
// own; beside it the same forwarder into a counting in-process front end, as
// the desktop's. Both without the runtime pool. The producer keeps the
// slowest reader's backlog under the hub's capacity, so no notification is
// lost to lag and the rate is the whole path's.
//
// DaemonForwarder/Memory: 1,000 turns of 1,000 events to one client; the
// resident growth from turn 100 to 1,000.
//
// Goal: at least half the in-process rate; memory flat across the turns.
#include <benchmark/benchmark.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "../tests/engine/claude_stream_events.h"
#include "bin/tolvex_daemon/server/daemon_events.h"
#include "bin/tolvex_daemon/server/method_table.h"
#include "bin/tolvex_daemon/server/rpc_server.h"
#include "engine/claude_forwarder.h"
#include "core/turn_threads.h"
#include "event_sink/event_sink.h"
#include "notification_counter.h"

namespace daemon_engine_forwarder_bench {
namespace {

using namespace tolvex;
using namespace tolvex::engine;
namespace ev = tolvex::engine::events;

constexpr const char* kToken = "bench-token";

bool terminal(const EngineEvent& e) { return e.is<ev::TurnCompleted>() || e.is<ev::TurnError>(); }

std::vector<EngineEvent> claude_events() {
  std::vector<EngineEvent> out;
  for (auto& e : testing::claude_turn_events(testing::claude_turn_stream_lines(), "ws"))
    if (!terminal(e)) out.push_back(std::move(e));
  return out;
}

class CountingEmitter final : public event_sink::FrontendEmitter {
 public:
  Status emit(std::string_view, std::string_view) override {
    count.fetch_add(1, std::memory_order_relaxed);
    return {};
  }
  std::atomic<std::uint64_t> count{0};
};

// Counts one control connection's notification lines.
class Reader : public bench::NotificationCounter {
 public:
  explicit Reader(std::uint16_t port) : NotificationCounter(port, kToken) {}
};

struct Daemon {
  Daemon() {
    auto bindings = std::make_shared<daemon::MethodBindings>();
    server = std::make_unique<daemon::DaemonServer>(
        daemon::DaemonConfig{.listen = "127.0.0.1:0", .token = kToken, .data_dir = {}}, bindings, hub, router);
    if (!server->bind()) throw std::runtime_error("bind");
    server->start();
  }
  std::shared_ptr<daemon::DaemonEventHub> hub = std::make_shared<daemon::DaemonEventHub>();
  std::shared_ptr<daemon::ClaudePtyConnectionRouter> router = std::make_shared<daemon::ClaudePtyConnectionRouter>();
  std::unique_ptr<daemon::DaemonServer> server;
  std::shared_ptr<event_sink::FrontendEmitter> emitter =
      std::make_shared<daemon::DaemonFrontendEmitter>(std::make_shared<daemon::DaemonEventSink>(hub, router));
};

// One turn of `events` recorded events and its end through the Claude
// forwarder into `emitter`; `delivered` answers how far the slowest reader
// is. Answers the notifications emitted.
std::uint64_t run_turn(const std::vector<EngineEvent>& recording, std::size_t events,
                       const std::shared_ptr<event_sink::FrontendEmitter>& emitter,
                       const std::function<std::uint64_t()>& delivered, std::uint64_t delivered_before,
                       const std::shared_ptr<core::TurnThreads>& threads) {
  core::Broadcast<TurnEvent> channel{daemon::kEventBroadcastCapacity};
  std::atomic<std::uint64_t> emitted{0};
  ForwarderSetup setup{.turn_id = "turn",
                       .thread_id = "turn",
                       .item_id = "item",
                       .reasoning_item_id = "reasoning",
                       .emit = [emitter, &emitted](event_sink::AppServerEvent e) {
                         (void)emitter->emit_app_server_event(std::move(e));
                         emitted.fetch_add(1, std::memory_order_relaxed);
                       },
                       .threads = threads};
  auto receiver = std::make_shared<core::Broadcast<TurnEvent>::Receiver>(channel.subscribe());
  types::WorkspaceEntry workspace{.id = "ws", .name = "ws", .path = "/tmp"};
  std::thread forwarder([receiver, setup, workspace, threads] {
    ClaudeForwarderRuntimeContext context(workspace, std::make_shared<ClaudePoolOps>(), nullptr, setup.turn_id,
                                          threads);
    run_claude_forwarder(std::move(*receiver), context, setup);
  });
  // At most 1,536 events ahead of the slowest reader (the channel and the hub
  // hold 2,048 each, and both hold only part of what is behind), so none is
  // lost; past it the producer waits until a quarter has drained, which keeps
  // the path full (draining it nearly empty made the path idle by turns).
  auto behind = [&](std::uint64_t i) { return i - std::min<std::uint64_t>(i, delivered() - delivered_before); };
  for (std::size_t i = 0; i < events; ++i) {
    if (behind(i) > 1536)
      while (behind(i) > 1152) std::this_thread::sleep_for(std::chrono::microseconds(20));
    channel.send(TurnEvent{"turn", recording[i % recording.size()], std::nullopt});
  }
  channel.send(TurnEvent{"turn", ev::TurnError{"ws", "end", std::nullopt}, std::nullopt});
  forwarder.join();
  auto total = emitted.load();
  while (delivered() - delivered_before < total) std::this_thread::sleep_for(std::chrono::microseconds(50));
  return total;
}

void InProcess_ClaudeTurn(benchmark::State& state) {
  auto recording = claude_events();
  auto threads = std::make_shared<core::TurnThreads>();
  auto emitter = std::make_shared<CountingEmitter>();
  std::uint64_t emitted = 0;
  for (auto _ : state) {
    auto before = emitter->count.load();
    emitted = run_turn(recording, static_cast<std::size_t>(state.range(0)), emitter,
                       [&] { return emitter->count.load(std::memory_order_relaxed); }, before, threads);
  }
  threads->shutdown(core::Deadline::after(std::chrono::seconds(5)));
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
  state.counters["notifications"] = static_cast<double>(emitted);
}

void DaemonForwarder_ClaudeTurn(benchmark::State& state) {
  auto recording = claude_events();
  auto threads = std::make_shared<core::TurnThreads>();
  Daemon daemon;
  std::vector<std::unique_ptr<Reader>> readers;
  for (int i = 0; i < state.range(1); ++i) readers.push_back(std::make_unique<Reader>(daemon.server->port()));
  auto slowest = [&] {
    std::uint64_t least = UINT64_MAX;
    for (const auto& r : readers) least = std::min(least, r->lines());
    return least;
  };
  std::uint64_t emitted = 0;
  for (auto _ : state)
    emitted = run_turn(recording, static_cast<std::size_t>(state.range(0)), daemon.emitter, slowest, slowest(), threads);
  threads->shutdown(core::Deadline::after(std::chrono::seconds(5)));
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
  state.counters["notifications_per_client"] = static_cast<double>(emitted);
  state.counters["clients"] = static_cast<double>(readers.size());
}

std::size_t resident_bytes() {
  std::ifstream in("/proc/self/statm");
  std::size_t pages = 0, resident = 0;
  in >> pages >> resident;
  return resident * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

void DaemonForwarder_Memory(benchmark::State& state) {
  auto recording = claude_events();
  auto threads = std::make_shared<core::TurnThreads>();
  Daemon daemon;
  Reader reader(daemon.server->port());
  std::size_t at_100 = 0, at_1000 = 0;
  for (auto _ : state) {
    for (int i = 0; i < 1000; ++i) {
      run_turn(recording, 1000, daemon.emitter, [&] { return reader.lines(); }, reader.lines(), threads);
      if (i == 99) at_100 = resident_bytes();
    }
    at_1000 = resident_bytes();
  }
  threads->shutdown(core::Deadline::after(std::chrono::seconds(5)));
  state.counters["rss_growth_kb_100_to_1000"] = static_cast<double>(at_1000 > at_100 ? at_1000 - at_100 : 0) / 1024.0;
}

BENCHMARK(InProcess_ClaudeTurn)->Arg(1'000'000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(DaemonForwarder_ClaudeTurn)
    ->Args({1'000'000, 1})
    ->Args({1'000'000, 8})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(DaemonForwarder_Memory)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace daemon_engine_forwarder_bench
