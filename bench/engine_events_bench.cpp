// Converting a recorded Claude turn's engine events into app-server
// notifications and writing them as the sink does, against a bare parse and
// write of the same turn's stream lines. Each iteration is one event (one
// line), cycling through the turn.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "../tests/engine/claude_stream_events.h"
#include "engine/event_conversion.h"
#include "event_sink/event_sink.h"
#include "types/json_io.h"

namespace engine_events_bench {
namespace {

using namespace tolvex;

void BM_ConvertRecordedClaudeTurn(benchmark::State& state) {
  const auto events = testing::claude_turn_events(testing::claude_turn_stream_lines(), "ws-1");
  if (events.empty()) {
    state.SkipWithError("no recorded turn");
    return;
  }
  std::string out;
  std::size_t i = 0;
  for (auto _ : state) {
    auto converted = engine::events::engine_event_to_app_server_event_with_turn_context(events[i], "thread-1",
                                                                                        "item-1", "turn-1");
    out.clear();
    if (converted) event_sink::append_json(out, *converted);
    benchmark::DoNotOptimize(out.data());
    if (++i == events.size()) i = 0;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ConvertRecordedClaudeTurn)->Iterations(1'000'000);

void BM_BareParseAndWriteOfTheSameTurn(benchmark::State& state) {
  // The line each event was made from, once per event: the same payloads.
  std::vector<std::string> texts;
  for (const auto& line : testing::claude_turn_stream_lines()) {
    const auto made = testing::claude_turn_events({line}, "ws-1").size();
    for (std::size_t n = 0; n < made; ++n) texts.push_back(types::write_json(line, types::JsonForm::Answer));
  }
  if (texts.empty()) {
    state.SkipWithError("no recorded turn");
    return;
  }
  std::string out;
  std::size_t i = 0;
  for (auto _ : state) {
    auto value = types::parse_json_text(texts[i]);
    out = types::write_json(*value, types::JsonForm::Answer);
    benchmark::DoNotOptimize(out.data());
    if (++i == texts.size()) i = 0;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BareParseAndWriteOfTheSameTurn)->Iterations(1'000'000);

}  // namespace
}  // namespace engine_events_bench
