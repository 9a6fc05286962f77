// The diagnostics bundle export over large client stores: a 50 MB
// threads.json and a 10,000-entry renderer log in app.json, beside a plain
// parse of the same threads.json by python3's json module.
//
//   build-release/bench/diagnostics_bench
//
// Counters: peak_rss_growth_mb (the process's high-water mark above what it
// held before the first export) and store_mb.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/crypto.h"
#include "diagnostics_bundle/export.h"
#include "runtime/pool_types.h"
#include "types/app_settings.h"

namespace diagnostics_bench {
namespace {

using namespace tolvex;
namespace fs = std::filesystem;

long status_kb(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.starts_with(field)) return std::strtol(line.c_str() + std::strlen(field), nullptr, 10);
  return 0;
}

struct Stores {
  fs::path root;
  fs::path home;
  std::size_t threads_bytes = 0;

  Stores() {
    root = fs::temp_directory_path() / ("tolvex-diagnostics-bench-" + crypto::uuid_v4());
    home = root / ".tolvex";
    fs::create_directories(home / "client");
    // Threads keyed by id, each with a few hundred bytes of text.
    {
      std::ofstream out(home / "client" / "threads.json");
      out << "{";
      std::string body(300, 'x');
      for (int i = 0; threads_bytes < 50'000'000; ++i) {
        std::string item = (i ? "," : "") + std::string("\"thread-") + std::to_string(i) +
                           "\":{\"title\":\"Thread " + std::to_string(i) + "\",\"updatedAt\":" +
                           std::to_string(1'700'000'000'000LL + i) + ",\"preview\":\"" + body +
                           "\",\"items\":[1,2,3,{\"role\":\"user\"}]}";
        out << item;
        threads_bytes += item.size();
      }
      out << "}";
    }
    {
      std::ofstream out(home / "client" / "app.json");
      out << "{\"theme\":\"dark\",\"diagnostics.rendererLifecycleLog\":[";
      for (int i = 0; i < 10'000; ++i)
        out << (i ? "," : "") << "{\"label\":\"renderer.event." << i << "\",\"timestamp\":" << 1'700'000'000'000LL + i
            << ",\"payload\":{\"visible\":true,\"count\":" << i << ",\"note\":\"step " << i << "\"}}";
      out << "]}";
    }
  }
  ~Stores() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
};

Stores& stores() {
  static Stores s;
  return s;
}

void BM_ExportBundle(benchmark::State& state) {
  auto& s = stores();
  diagnostics_bundle::DiagnosticsExportDeps deps{
      .home = [&]() -> Result<fs::path> { return s.home; },
      .settings = [] { return types::AppSettings{}; },
      .runtime_pool = [](const types::AppSettings&) { return runtime::RuntimePoolSnapshot{}; },
      .now_ms = [] { return std::int64_t{1'700'000'000'000}; }};
  auto before = status_kb("VmRSS:");
  for (auto _ : state) {
    auto result = diagnostics_bundle::export_diagnostics_bundle_core(deps);
    if (!result) return state.SkipWithError(result.error().c_str());
    fs::remove(result->file_path);
  }
  state.counters["peak_rss_growth_mb"] = static_cast<double>(status_kb("VmHWM:") - before) / 1024.0;
  state.counters["store_mb"] = static_cast<double>(s.threads_bytes) / 1e6;
}
BENCHMARK(BM_ExportBundle)->Unit(benchmark::kMillisecond)->Iterations(5);

// The baseline: python3 parsing the same threads.json (its start-up included).
void BM_PythonJsonLoad(benchmark::State& state) {
  auto command = "python3 -c 'import json; json.load(open(\"" + (stores().home / "client" / "threads.json").string() +
                 "\"))'";
  for (auto _ : state)
    if (std::system(command.c_str()) != 0) return state.SkipWithError("python3 failed");
}
BENCHMARK(BM_PythonJsonLoad)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
}  // namespace diagnostics_bench
