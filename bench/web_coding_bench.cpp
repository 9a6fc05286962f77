// The web service's compression of the answers it builds per request (the
// page, /api/rpc), by answer size: the time to compress against the time the
// bytes it saves take on a 100 Mbit/s link (12.5 bytes a microsecond).
//
//   build-release/bench/web_coding_bench
//
// Goal: at every size the compression costs less than it saves
// (saved_us > encode_us); below kMinCompressedBody nothing is compressed.
//
// Beside it, what reading the daemon's answer line costs /api/rpc by size:
// the result's text cut out of the checked line (ReadAnswerLine) against
// the whole tree parsed and its result written again (ReadAnswerTree).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <string>

#include "bin/tolvex_daemon/server/web/content_coding.h"
#include "bin/tolvex_daemon/server/web/rpc_bridge.h"
#include "core/crypto.h"
#include "types/json_io.h"

namespace web_coding_bench {
namespace {

using namespace tolvex::daemon::web;

// An answer shaped like the page's lists: records with ids, paths, titles
// and times, the ids and hashes as little alike as real ones.
std::string answer_of_size(std::size_t size) {
  std::string out = R"({"id":7,"result":[)";
  for (int i = 0; out.size() < size; ++i) {
    auto hash = tolvex::crypto::sha256_hex(std::to_string(i));
    if (i > 0) out += ',';
    out += R"({"id":")" + hash.substr(0, 36) + R"(","path":"/home/user/projects/app-)" + std::to_string(i % 17) +
           R"(/src/module_)" + std::to_string(i) + R"(.ts","title":"Change )" + std::to_string(i * 7919 % 1000) +
           R"( of the session list","updatedAt":"2026-12-)" + std::to_string(10 + i % 18) + "T0" +
           std::to_string(i % 10) + R"(:12:45.123Z","commit":")" + hash.substr(24, 40) + R"(","messages":)" +
           std::to_string(i % 251) + R"(,"pinned":)" + (i % 5 == 0 ? "true" : "false") + "}";
  }
  return out + "]}";
}

void EncodeAnswer(benchmark::State& state) {
  const auto coding = static_cast<ContentCoding>(state.range(0));
  const std::string body = answer_of_size(static_cast<std::size_t>(state.range(1)));
  std::size_t out = 0;
  for (auto _ : state) {
    WebResponse response{.status = 200, .content_type = kJsonType, .body = body};
    encode_body(response, coding_for({.brotli = coding == ContentCoding::Brotli, .gzip = coding == ContentCoding::Gzip},
                                     response.body.size()));
    out = response.body.size();
    benchmark::DoNotOptimize(response.body.data());
  }
  state.counters["in_bytes"] = static_cast<double>(body.size());
  state.counters["out_bytes"] = static_cast<double>(out);
  state.counters["saved_us"] = static_cast<double>(body.size() - out) / 12.5;
  state.SetBytesProcessed(static_cast<std::int64_t>(body.size()) * state.iterations());
}

void sizes(benchmark::internal::Benchmark* b) {
  for (int coding : {static_cast<int>(ContentCoding::Brotli), static_cast<int>(ContentCoding::Gzip)})
    for (std::int64_t size : {2 << 10, 10 << 10, 28 << 10, 256 << 10, 1 << 20, 8 << 20}) b->Args({coding, size});
}

BENCHMARK(EncodeAnswer)->Apply(sizes)->ArgNames({"coding", "bytes"})->Unit(benchmark::kMicrosecond)->UseRealTime();

void ReadAnswerLine(benchmark::State& state) {
  const std::string line = answer_of_size(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    auto read = read_answer_line(line, 7);
    if (read.kind != AnswerLine::Kind::Answer || !read.answer) state.SkipWithError("not read as the answer");
    benchmark::DoNotOptimize(read.answer->data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(line.size()) * state.iterations());
}

void ReadAnswerTree(benchmark::State& state) {
  const std::string line = answer_of_size(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    auto parsed = tolvex::types::parse_json_text(line);
    auto answer = answer_of(*parsed);
    auto text = tolvex::types::write_json(*answer, tolvex::types::JsonForm::Answer);
    benchmark::DoNotOptimize(text.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(line.size()) * state.iterations());
}

void line_sizes(benchmark::internal::Benchmark* b) {
  for (std::int64_t size : {200, 10 << 10, 1 << 20, 8 << 20}) b->Arg(size);
}

BENCHMARK(ReadAnswerLine)->Apply(line_sizes)->ArgName("bytes")->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(ReadAnswerTree)->Apply(line_sizes)->ArgName("bytes")->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
}  // namespace web_coding_bench
