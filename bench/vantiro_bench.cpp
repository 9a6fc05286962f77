// The chat stream's parsing path: 10^5 small chat-completion chunks through
// the line splitter and the event mapper, as the transfer hands them over.
// Goal: at least 50,000 events/s.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "vantiro_chat/sse.h"

namespace {

using namespace tolvex::vantiro_chat;

void BM_SseChunks(benchmark::State& state) {
  const std::string chunk = "data: {\"choices\":[{\"index\":0,\"delta\":{\"content\":\"tok\"}}]}\n\n";
  constexpr int kChunks = 100000;
  std::size_t events = 0;
  for (auto _ : state) {
    SseSplitter lines;
    for (int i = 0; i < kChunks; ++i) {
      lines.feed(chunk, [&](std::string_view line) {
        events += map_line(Protocol::OpenAi, line).events.size();
        return true;
      });
    }
  }
  state.counters["events/s"] = benchmark::Counter(static_cast<double>(events), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SseChunks)->Unit(benchmark::kMillisecond);

}  // namespace
