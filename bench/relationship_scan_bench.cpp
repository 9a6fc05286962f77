// The project map's relationship scan over a real tree, whole: walk, reads,
// relations, API contracts and the twenty-one artifacts written to a
// temporary store (scan), and the same stages without the artifacts
// (scan_alone). bench/relationship_scan_bench.sh times the stages beside
// ripgrep reading the same files, and the write apart.
//
//   RS_BENCH_ROOT=/usr/include build-release/bench/relationship_scan_bench
//
// Counters: files recorded, the texts read (MiB) and the process's peak
// resident memory (MiB) after the scan.

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdlib>
#include <filesystem>

#include "project_map_relations/artifacts.h"

namespace relationship_scan_bench {
namespace {

using namespace tolvex;
using namespace tolvex::project_map_relations;

void scan(benchmark::State& state) {
  const char* root = std::getenv("RS_BENCH_ROOT");
  if (!root) return state.SkipWithError("set RS_BENCH_ROOT");
  const std::filesystem::path store = std::filesystem::temp_directory_path() / "tolvex-relationship-scan-bench";
  std::filesystem::remove_all(store);
  types::WorkspaceEntry entry{.id = "bench", .name = "bench", .path = root};
  project_identity::StorageRoot at{.storage_key = "bench-00000000", .base = store, .below = "bench-00000000"};
  ProjectMapRelationshipScanOptions options{.max_files = static_cast<std::uint64_t>(state.range(0))};
  std::uint64_t files = 0;
  for (auto _ : state) {
    auto answer = scan_workspace(entry, at, options);
    if (!answer) return state.SkipWithError(answer.error().c_str());
    files = answer->file_count;
  }
  std::uint64_t text_bytes = 0;
  std::error_code ec;
  for (const auto& e : std::filesystem::recursive_directory_iterator(store, ec))
    if (e.is_regular_file(ec)) text_bytes += e.file_size(ec);
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  state.counters["files"] = static_cast<double>(files);
  state.counters["artifact_mib"] = static_cast<double>(text_bytes) / (1 << 20);
  state.counters["peak_rss_mib"] = static_cast<double>(usage.ru_maxrss) / 1024;
  // RS_BENCH_KEEP leaves the artifacts in place for a look at their sizes.
  if (!std::getenv("RS_BENCH_KEEP")) std::filesystem::remove_all(store);
}
BENCHMARK(scan)->Arg(30000)->Arg(60000)->Iterations(1)->Unit(benchmark::kMillisecond);

// The scan's own stages, as scan_workspace runs them, without the
// artifacts: the walk and reads, the API contracts beside the relation
// stage, the git facts, impact and the context pack. What a reader of the
// same files is measured against; the whole scan less this is the write.
void scan_alone(benchmark::State& state) {
  const char* root = std::getenv("RS_BENCH_ROOT");
  if (!root) return state.SkipWithError("set RS_BENCH_ROOT");
  const std::filesystem::path scan_root(root);
  ProjectMapRelationshipScanOptions options{.max_files = static_cast<std::uint64_t>(state.range(0))};
  const std::string started_at = "2026-01-01T00:00:00+00:00";
  const std::string run_id = "relationship-scan-bench";
  std::uint64_t files = 0, relations = 0;
  for (auto _ : state) {
    auto found = run_scan_stages(scan_root, scan_root, "bench-00000000", options, run_id, started_at);
    if (!found) return state.SkipWithError(found.error().c_str());
    benchmark::DoNotOptimize(found->pack);
    files = found->walk.files.size();
    relations = found->stage.relations.size();
  }
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  state.counters["files"] = static_cast<double>(files);
  state.counters["relations"] = static_cast<double>(relations);
  state.counters["peak_rss_mib"] = static_cast<double>(usage.ru_maxrss) / 1024;
}
BENCHMARK(scan_alone)->Arg(30000)->Arg(60000)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace relationship_scan_bench
