// The engine commands' turn forwarders: a recorded Claude turn and a recorded
// OpenCode turn, repeated to 10^6 events on a session's broadcast, through
// their forwarders into a counting front end (the Claude one with the runtime
// pool attached). The producer keeps each turn's backlog under the channel's size, so
// no event is lost to lag and the rate is the forwarders' own. Every event
// of the recordings gives one notification, which the throttle counts on.
//
// Forwarders/EightTurns: eight turns of one session in flight, one forwarder
// each, all reading the same channel.
// Forwarders/Memory: 1,000 turns of 1,000 events each, one forwarder per
// turn; the resident growth from turn 100 to 1,000.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "../tests/engine/claude_stream_events.h"
#include "core/file_io.h"
#include "engine/claude_forwarder.h"
#include "engine/opencode/stream_events.h"
#include "core/turn_threads.h"
#include "event_sink/event_sink.h"
#include "runtime/runtime_manager.h"
#include "types/json_io.h"

namespace engine_forwarder_bench {
namespace {

using namespace tolvex;
using namespace tolvex::engine;
namespace ev = tolvex::engine::events;
namespace fs = std::filesystem;

class CountingEmitter final : public event_sink::FrontendEmitter {
 public:
  Status emit(std::string_view, std::string_view payload) override {
    bytes.fetch_add(payload.size(), std::memory_order_relaxed);
    count.fetch_add(1, std::memory_order_relaxed);
    return {};
  }
  std::atomic<std::uint64_t> count{0};
  std::atomic<std::uint64_t> bytes{0};
};

bool terminal(const EngineEvent& e) { return e.is<ev::TurnCompleted>() || e.is<ev::TurnError>(); }

std::vector<EngineEvent> claude_events() {
  std::vector<EngineEvent> out;
  for (auto& e : testing::claude_turn_events(testing::claude_turn_stream_lines(), "ws"))
    if (!terminal(e)) out.push_back(std::move(e));
  return out;
}

// The recorded `opencode run --format json` lines as the session reads them.
std::vector<EngineEvent> opencode_events() {
  std::vector<EngineEvent> out;
  auto text = core::read_file_bytes(fs::path(TOLVEX_SOURCE_DIR) / "tests/engine/opencode/data/run_lines.jsonl");
  if (!text) return out;
  std::string_view rest = *text;
  while (!rest.empty()) {
    auto end = rest.find('\n');
    auto line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    auto value = types::parse_json_text(line);
    if (!value) continue;
    if (auto event = opencode::parse_opencode_event("ws", *value); event && !terminal(*event))
      out.push_back(std::move(*event));
  }
  return out;
}

// A pool in a scratch folder, reached as the program reaches it.
struct Pool {
  Pool() {
    char tmpl[] = "/tmp/tolvex-forwarder-bench-XXXXXX";
    dir = ::mkdtemp(tmpl);
    manager = std::make_shared<runtime::RuntimeManager>(dir);
    auto ops = std::make_shared<ClaudePoolOps>();
    auto m = manager;
    ops->touch_turn = [m](const types::WorkspaceEntry& w, std::string_view l) { m->touch_claude_turn_activity(w, l); };
    ops->touch_stream = [m](const types::WorkspaceEntry& w, std::string_view l) {
      m->touch_claude_stream_activity(w, l);
    };
    ops->release = [m](std::string_view id, std::string_view t, std::string_view s) {
      m->release_claude_terminal_activity(id, t, s);
    };
    ops->sync_if_source_active = [m](const types::WorkspaceEntry& w, std::string_view s,
                                     const std::vector<std::uint32_t>& pids) {
      m->sync_claude_runtime_if_source_active(w, s, pids);
    };
    table = ops;
  }
  ~Pool() {
    manager.reset();
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  fs::path dir;
  std::shared_ptr<runtime::RuntimeManager> manager;
  std::shared_ptr<const ClaudePoolOps> table;
};

enum class Kind { Claude, OpenCode };

std::uint64_t last_bytes = 0;

// Runs `turns` forwarders on one channel and feeds each `per_turn` events of
// the recording, interleaved, then a turn error each; answers the
// notifications emitted.
std::uint64_t run_turns(Kind kind, const std::vector<EngineEvent>& recording, int turns, std::size_t per_turn,
                        Pool& pool, const std::shared_ptr<core::TurnThreads>& threads) {
  core::Broadcast<TurnEvent> channel{1024};
  auto emitter = std::make_shared<CountingEmitter>();
  AppServerEmit emit = [emitter](event_sink::AppServerEvent e) {
    (void)event_sink::emit_record(*emitter, "app-server-event", e);
  };
  // Emissions per turn: the producer keeps each turn's backlog bounded, so
  // no reader falls a channel behind.
  std::vector<std::atomic<std::uint64_t>> handled(static_cast<std::size_t>(turns));
  std::vector<std::thread> forwarders;
  types::WorkspaceEntry workspace{.id = "ws", .name = "ws", .path = "/tmp"};
  for (int t = 0; t < turns; ++t) {
    std::string turn = "turn-" + std::to_string(t);
    auto receiver = std::make_shared<core::Broadcast<TurnEvent>::Receiver>(channel.subscribe());
    ForwarderSetup setup{.turn_id = turn,
                         .thread_id = turn,
                         .item_id = "item-" + turn,
                         .reasoning_item_id = "reasoning-" + turn,
                         .emit = [emit, counter = &handled[static_cast<std::size_t>(t)]](event_sink::AppServerEvent e) {
                           counter->fetch_add(1, std::memory_order_relaxed);
                           emit(std::move(e));
                         },
                         .threads = threads};
    forwarders.emplace_back([kind, receiver, setup, &pool, workspace, threads] {
      if (kind == Kind::Claude) {
        ClaudeForwarderRuntimeContext context(workspace, pool.table, nullptr, setup.turn_id, threads);
        run_claude_forwarder(std::move(*receiver), context, setup);
      } else {
        run_opencode_forwarder(std::move(*receiver), setup);
      }
    });
  }
  // Each turn at most 768 / turns events ahead of its forwarder's emissions,
  // so the channel never holds more than 768 unread for any reader; the
  // producer then lets them drain a batch without waking them per event.
  const std::uint64_t high = 768 / static_cast<std::uint64_t>(turns);
  const std::uint64_t low = 128 / static_cast<std::uint64_t>(turns);
  std::vector<std::string> turn_ids;
  for (int t = 0; t < turns; ++t) turn_ids.push_back("turn-" + std::to_string(t));
  for (std::size_t i = 0; i < per_turn; ++i) {
    for (std::size_t t = 0; t < turn_ids.size(); ++t) {
      if (i > handled[t].load(std::memory_order_relaxed) + high)
        while (i > handled[t].load(std::memory_order_relaxed) + low)
          std::this_thread::sleep_for(std::chrono::microseconds(50));
      channel.send(TurnEvent{turn_ids[t], recording[i % recording.size()], std::nullopt});
    }
  }
  for (int t = 0; t < turns; ++t)
    channel.send(TurnEvent{"turn-" + std::to_string(t), ev::TurnError{"ws", "end", std::nullopt}, std::nullopt});
  for (auto& f : forwarders) f.join();
  last_bytes = emitter->bytes.load();
  return emitter->count.load();
}

void run_rate(benchmark::State& state, Kind kind, int turns) {
  auto recording = kind == Kind::Claude ? claude_events() : opencode_events();
  if (recording.empty()) {
    state.SkipWithError("no recorded turn");
    return;
  }
  Pool pool;
  auto threads = std::make_shared<core::TurnThreads>();
  std::uint64_t emitted = 0;
  const std::size_t total = static_cast<std::size_t>(state.range(0));
  for (auto _ : state) emitted = run_turns(kind, recording, turns, total / static_cast<std::size_t>(turns), pool, threads);
  threads->shutdown(core::Deadline::after(std::chrono::seconds(5)));
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(total));
  state.counters["notifications"] = static_cast<double>(emitted);
  state.counters["bytes_per_notification"] = emitted ? static_cast<double>(last_bytes) / static_cast<double>(emitted) : 0;
}

void Forwarders_ClaudeTurn(benchmark::State& state) { run_rate(state, Kind::Claude, 1); }
void Forwarders_OpenCodeTurn(benchmark::State& state) { run_rate(state, Kind::OpenCode, 1); }
void Forwarders_EightClaudeTurns(benchmark::State& state) { run_rate(state, Kind::Claude, 8); }
void Forwarders_EightOpenCodeTurns(benchmark::State& state) { run_rate(state, Kind::OpenCode, 8); }

std::size_t resident_bytes() {
  std::ifstream in("/proc/self/statm");
  std::size_t pages = 0, resident = 0;
  in >> pages >> resident;
  return resident * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

void Forwarders_Memory(benchmark::State& state) {
  auto recording = claude_events();
  if (recording.empty()) {
    state.SkipWithError("no recorded turn");
    return;
  }
  Pool pool;
  auto threads = std::make_shared<core::TurnThreads>();
  std::size_t at_100 = 0, at_1000 = 0;
  for (auto _ : state) {
    for (int i = 0; i < 1000; ++i) {
      run_turns(i % 2 ? Kind::OpenCode : Kind::Claude, recording, 1, 1000, pool, threads);
      if (i == 99) at_100 = resident_bytes();
    }
    at_1000 = resident_bytes();
  }
  threads->shutdown(core::Deadline::after(std::chrono::seconds(5)));
  state.counters["rss_growth_kb_100_to_1000"] =
      static_cast<double>(at_1000 > at_100 ? at_1000 - at_100 : 0) / 1024.0;
}

BENCHMARK(Forwarders_ClaudeTurn)->Arg(1'000'000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Forwarders_OpenCodeTurn)->Arg(1'000'000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Forwarders_EightClaudeTurns)->Arg(1'000'000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Forwarders_EightOpenCodeTurns)->Arg(1'000'000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Forwarders_Memory)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace engine_forwarder_bench
