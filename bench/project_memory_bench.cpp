// The project memory over a year of day files: one workspace with 365 day
// files of 200 records each, written by the benchmark.
//
//   build-release/bench/project_memory_bench
//
// Baseline: reading every day file and parsing it as JSON
// (types::parse_json_text), no record reading. Against it: the first page of
// project_memory_list with a query, and project_memory_capture_auto of a new
// turn (its lookup reads the whole folder). Then one append to today's shard
// with a year of files beside it and with none, and the resident memory
// before and after 10,000 captures into a workspace of their own.
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <sys/resource.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/file_io.h"
#include "core/time.h"
#include "project_memory/classification.h"
#include "project_memory/commands.h"
#include "project_memory/store.h"
#include "types/json_io.h"

namespace project_memory_bench {
namespace {

namespace fs = std::filesystem;
namespace pm = tolvex::project_memory;

constexpr const char* kYear = "a1b2c3d4-year";
constexpr int kDays = 365;
constexpr int kPerDay = 200;

struct Fixture {
  fs::path home;
  pm::ProjectMemoryDeps deps;
  fs::path folder;
  std::int64_t now = 1767225600000;  // 2026-01-01

  Fixture() {
    home = fs::temp_directory_path() / ("tolvex-memory-bench-" + std::to_string(::getpid()));
    fs::create_directories(home);
    deps.home = [h = home]() -> tolvex::Result<fs::path> { return h; };
    deps.now = [this] { return now; };
    folder = pm::workspace_dir_path(pm::memory_root(home), kYear, std::string("Year")).value();
    for (int d = 0; d < kDays; ++d) {
      std::int64_t day_ms = now - static_cast<std::int64_t>(kDays - d) * 86'400'000;
      pm::DayFile file;
      for (int i = 0; i < kPerDay; ++i) {
        pm::ProjectMemoryItem r;
        r.id = "d" + std::to_string(d) + "-" + std::to_string(i);
        r.workspace_id = kYear;
        r.kind = i % 3 ? "note" : "known_issue";
        r.clean_text = "Record " + std::to_string(i) + " of day " + std::to_string(d) +
                       ": the release pipeline builds the app, runs the unit tests and uploads the artifacts "
                       "to the staging bucket before the deploy step.";
        r.title = pm::build_title(r.clean_text);
        r.summary = pm::first_chars(r.clean_text, 140);
        r.detail = r.clean_text;
        r.raw_text = r.clean_text;
        r.tags = {"ci", "release"};
        r.importance = "low";
        r.source = "auto";
        r.fingerprint = pm::calculate_fingerprint(kYear, r.clean_text);
        r.created_at = r.updated_at = day_ms + i;
        file.items.push_back(std::move(r));
      }
      (void)pm::write_date_file(folder / (*pm::utc_date(day_ms) + ".json"), file);
    }
  }
  ~Fixture() {
    std::error_code ec;
    fs::remove_all(home, ec);
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

void BM_ParseBaseline(benchmark::State& state) {
  auto& f = fixture();
  for (auto _ : state) {
    std::size_t elements = 0;
    const auto files = pm::list_date_files(f.folder).value();
    for (const auto& path : files) {
      auto text = tolvex::core::read_file_bytes(path).value();
      elements += tolvex::types::parse_json_text(text)->size();
    }
    benchmark::DoNotOptimize(elements);
  }
}
BENCHMARK(BM_ParseBaseline)->Unit(benchmark::kMillisecond);

void BM_ListFirstPageWithQuery(benchmark::State& state) {
  auto& f = fixture();
  for (auto _ : state) {
    auto page = pm::list_memories(f.deps, {.workspace_id = kYear, .query = "Staging Bucket"});
    if (!page || page->total != kDays * kPerDay) state.SkipWithError("unexpected list");
    benchmark::DoNotOptimize(page);
  }
}
BENCHMARK(BM_ListFirstPageWithQuery)->Unit(benchmark::kMillisecond);

void BM_CaptureNewTurn(benchmark::State& state) {
  auto& f = fixture();
  int n = 0;
  for (auto _ : state) {
    pm::AutoCaptureInput input{.workspace_id = kYear,
                               .text = "How is the release tagged? (" + std::to_string(n) + ")",
                               .thread_id = "bench-thread",
                               .turn_id = "turn-" + std::to_string(n++)};
    auto made = pm::capture_auto(f.deps, input);
    if (!made || !*made) state.SkipWithError("capture failed");
  }
}
BENCHMARK(BM_CaptureNewTurn)->Unit(benchmark::kMillisecond);

// One append to today's shard, with a year of day files beside it (arg 1) or
// alone in its folder (arg 0).
void BM_AppendToToday(benchmark::State& state) {
  auto& f = fixture();
  auto folder = state.range(0) ? f.folder : pm::memory_root(f.home) / "alone--00000000";
  auto date = pm::today_str(f.now + 86'400'000 * 3);
  pm::ProjectMemoryItem r{.workspace_id = "x",
                          .kind = "note",
                          .title = "appended",
                          .summary = "appended",
                          .clean_text = "appended",
                          .importance = "low",
                          .source = "manual",
                          .fingerprint = "f"};
  int n = 0;
  for (auto _ : state) {
    r.id = fmt::format("append-{}", n++);
    if (!pm::append_record(folder, date, r)) state.SkipWithError("append failed");
  }
}
BENCHMARK(BM_AppendToToday)->Arg(0)->Arg(1)->Iterations(200)->Unit(benchmark::kMillisecond);

long resident_kb() {
  std::ifstream in("/proc/self/statm");
  long size = 0, resident = 0;
  in >> size >> resident;
  return resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

// Captures of turns without a thread (each one new, no lookup) into a
// workspace of their own; the counters are the resident memory in KiB.
void BM_TenThousandCaptures(benchmark::State& state) {
  auto& f = fixture();
  for (auto _ : state) {
    ::malloc_trim(0);
    long before = resident_kb();
    for (int i = 0; i < 10'000; ++i) {
      pm::AutoCaptureInput input{.workspace_id = "feedbeef-many",
                                 .text = fmt::format("Captured turn number {}", i),
                                 .turn_id = fmt::format("t{}", i)};
      if (!pm::capture_auto(f.deps, input)) state.SkipWithError("capture failed");
      if (i == 999) {
        ::malloc_trim(0);
        state.counters["rss_after_1000_kib"] = static_cast<double>(resident_kb());
      }
    }
    ::malloc_trim(0);
    state.counters["rss_before_kib"] = static_cast<double>(before);
    state.counters["rss_after_10000_kib"] = static_cast<double>(resident_kb());
  }
}
BENCHMARK(BM_TenThousandCaptures)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
}  // namespace project_memory_bench
