// The API contract extractor on real trees and on generated Java projects,
// single thread, warm cache; bench/api_contract_side_by_side.sh runs rg beside
// it through bench/side_by_side.sh.
//
//   API_BENCH_TREES=/usr/include:/usr/lib/python3/dist-packages build-release/bench/api_contract_bench
//
// Tree: walks each tree of API_BENCH_TREES with the scan's walker, reads every
// file into a ScannedFile (language by extension) and times reading plus
// build_api_contract_artifact. Counters: files, MiB read, endpoints, the peak
// resident size above what the process held before the first run, and the
// peak above what it held once the first run's texts were read.
// JavaScaling/N: N generated controllers, each calling a service that calls a
// repository; the builder alone.
// RoutePatterns: writes the adapters' route patterns, one a line, to
// API_BENCH_PATTERNS (for rg -F -i -f).

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/file_io.h"
#include "ignore_walk/walker.h"
#include "project_map_api_contracts/builder.h"
#include "project_map_api_contracts/line_adapters.h"

namespace api_contract_bench {
namespace {

using namespace tolvex;
using namespace tolvex::project_map_api_contracts;

std::string language_of(std::string_view name) {
  std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return "unknown";
  std::string_view ext = name.substr(dot + 1);
  static const std::pair<std::string_view, std::string_view> kLanguages[] = {
      {"java", "java"}, {"kt", "kotlin"},     {"py", "python"},     {"go", "go"},     {"c", "c"},
      {"h", "c"},       {"cpp", "cpp"},       {"cc", "cpp"},        {"hpp", "cpp"},   {"hh", "cpp"},
      {"ts", "typescript"}, {"js", "javascript"}, {"vue", "vue"},   {"cs", "csharp"}, {"rs", "rust"}};
  for (const auto& [e, language] : kLanguages)
    if (ext == e) return std::string(language);
  return "unknown";
}

std::vector<std::string> split_roots(const char* text) {
  std::vector<std::string> roots;
  std::stringstream in(text);
  for (std::string root; std::getline(in, root, ':');)
    if (!root.empty()) roots.push_back(root);
  return roots;
}

std::vector<ScannedFileText> read_trees(const std::vector<std::string>& roots, std::size_t& bytes) {
  std::vector<ScannedFileText> files;
  bytes = 0;
  for (const std::string& root : roots) {
    ignore_walk::WalkOptions options{.root = root};
    ignore_walk::walk(options, [&](const ignore_walk::WalkEntry& e) {
      if (e.kind != ignore_walk::EntryKind::File) return ignore_walk::WalkStep::Continue;
      std::string content = core::read_file_bytes(std::string(e.full)).value_or(std::string());
      ScannedFile file;
      file.path = root + "/" + std::string(e.relative);
      file.basename = std::string(e.name);
      std::size_t dot = file.basename.rfind('.');
      file.extension = dot == std::string::npos ? "" : file.basename.substr(dot + 1);
      file.language = language_of(file.basename);
      file.size_bytes = content.size();
      file.content_hash = std::to_string(content.size());
      file.parse_status = "parsed";
      bytes += content.size();
      files.emplace_back(std::move(file), std::move(content));
      return ignore_walk::WalkStep::Continue;
    });
  }
  return files;
}

long current_rss_kib() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

long peak_rss_kib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

void Tree(benchmark::State& state) {
  const char* trees = std::getenv("API_BENCH_TREES");
  if (!trees) return state.SkipWithError("set API_BENCH_TREES");
  std::vector<std::string> roots = split_roots(trees);
  long before = peak_rss_kib();
  long held = 0;
  std::size_t files = 0, bytes = 0, endpoints = 0;
  for (auto _ : state) {
    std::vector<ScannedFileText> scanned = read_trees(roots, bytes);
    files = scanned.size();
    if (held == 0) held = current_rss_kib();
    nlohmann::json graph = build_api_contract_artifact(scanned, "bench", "run", "2026-01-01T00:00:00Z", {});
    endpoints = graph["endpoints"].size();
    benchmark::DoNotOptimize(graph);
  }
  state.counters["files"] = static_cast<double>(files);
  state.counters["MiB"] = static_cast<double>(bytes) / (1024.0 * 1024.0);
  state.counters["endpoints"] = static_cast<double>(endpoints);
  state.counters["peak_MiB_over_start"] = static_cast<double>(peak_rss_kib() - before) / 1024.0;
  // What the build added on top of the process holding the texts (first run).
  state.counters["build_peak_MiB_over_texts"] = static_cast<double>(peak_rss_kib() - held) / 1024.0;
}
BENCHMARK(Tree)->Unit(benchmark::kMillisecond)->Iterations(1);

std::vector<ScannedFileText> java_project(int controllers) {
  std::vector<ScannedFileText> files;
  auto add = [&](std::string path, std::string text) {
    ScannedFile file;
    file.path = std::move(path);
    file.language = "java";
    file.extension = "java";
    file.size_bytes = text.size();
    file.parse_status = "parsed";
    files.emplace_back(std::move(file), std::move(text));
  };
  for (int i = 0; i < controllers; ++i) {
    std::string n = std::to_string(i);
    add("src/main/java/com/acme/api/Item" + n + "Controller.java",
        "package com.acme.api;\n@RestController\n@RequestMapping(\"/items" + n + "\")\npublic class Item" + n +
            "Controller {\n  private final Item" + n + "Service service;\n  @GetMapping(\"/{id}\")\n  public Item" + n +
            " get(@PathVariable Long id) {\n    return service.find(id);\n  }\n}\n");
    add("src/main/java/com/acme/service/Item" + n + "Service.java",
        "package com.acme.service;\npublic class Item" + n + "Service {\n  private Item" + n +
            "Repository repository;\n  public Item" + n + " find(Long id) {\n    return repository.findById(id);\n  }\n}\n");
    add("src/main/java/com/acme/repo/Item" + n + "Repository.java",
        "package com.acme.repo;\npublic class Item" + n + "Repository {\n  public Item" + n +
            " findById(Long id) {\n    return null;\n  }\n}\n");
  }
  return files;
}

void JavaScaling(benchmark::State& state) {
  std::vector<ScannedFileText> files = java_project(static_cast<int>(state.range(0)));
  std::size_t chains = 0;
  for (auto _ : state) {
    ApiContractGraph graph = build_api_contract_graph(files, "bench", "run", "t", {});
    chains = graph.call_chains.size();
    benchmark::DoNotOptimize(graph);
  }
  state.counters["chains"] = static_cast<double>(chains);
}
// A warm-up run first, so both sizes are timed on a grown heap.
BENCHMARK(JavaScaling)->Arg(1000)->Arg(4000)->Unit(benchmark::kMillisecond)->MinWarmUpTime(1.0)->MinTime(2.0);

void RoutePatterns(benchmark::State& state) {
  const char* out = std::getenv("API_BENCH_PATTERNS");
  if (!out) return state.SkipWithError("set API_BENCH_PATTERNS");
  for (auto _ : state) {
    std::ofstream file(out);
    for (std::string_view pattern : all_api_route_patterns()) file << pattern << '\n';
  }
}
BENCHMARK(RoutePatterns)->Iterations(1);

}  // namespace
}  // namespace api_contract_bench
