// Throughput of the core blocks that sit on hot paths: the broadcast channel
// that carries every engine event, and line reading from a child's stdout.
#include <benchmark/benchmark.h>

#include <thread>

#include "core/channel.h"
#include "core/process.h"

namespace core_bench {
namespace {

using namespace tolvex;

// Each iteration times the whole life of a channel, including starting and joining the receiver
// threads.
void BM_BroadcastSendReceive(benchmark::State& state) {
  const int receivers = static_cast<int>(state.range(0));
  for (auto _ : state) {
    core::Broadcast<int> bus(1024);
    std::vector<std::thread> threads;
    std::vector<core::Broadcast<int>::Receiver> subs;
    // Subscribing finishes before any thread starts, because each thread holds a reference into
    // this vector and a later push_back could move its elements.
    for (int r = 0; r < receivers; ++r) subs.push_back(bus.subscribe());
    for (auto& sub : subs) {
      threads.emplace_back([&sub] {
        for (;;) {
          auto v = sub.receive();
          // Only Closed ends the loop; after any other error the receiver carries on.
          if (!v && v.error().kind == core::BroadcastError::Closed) break;
        }
      });
    }
    for (int i = 0; i < 100000; ++i) bus.send(i);
    // Must come before the joins, as the receivers leave their loops only on Closed.
    bus.close();
    for (auto& t : threads) t.join();
  }
  // Counts sends, not deliveries: four receivers still give 100000 items per iteration.
  state.SetItemsProcessed(state.iterations() * 100000);
}
BENCHMARK(BM_BroadcastSendReceive)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);

void BM_ChildLineReading(benchmark::State& state) {
  for (auto _ : state) {
    auto child = process::Child::spawn({.argv = {"seq", "1", "200000"}});
    if (!child) {
      state.SkipWithError(child.error().c_str());
      return;
    }
    process::LineReader reader((*child)->take_stdout());
    // Output is drained before wait(), so the child cannot stall on a full pipe.
    std::size_t lines = 0;
    while (reader.next_line()) ++lines;
    (*child)->wait();
    benchmark::DoNotOptimize(lines);
  }
  state.SetItemsProcessed(state.iterations() * 200000);
}
BENCHMARK(BM_ChildLineReading)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace core_bench
