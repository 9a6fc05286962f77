// Reading and writing the settings record and a workspace list.

#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "types/app_settings.h"
#include "types/json_io.h"
#include "types/workspace.h"

namespace types_json_bench {
namespace {

using namespace tolvex::types;

// Times JSON conversion of default settings one direction at a time, then of a workspace list
// written and read back in one step. Inputs are built before the timed loops, so only conversion
// is measured, and DoNotOptimize keeps the unused results from being optimised away.
std::vector<WorkspaceEntry> workspaces(int n) {
  std::vector<WorkspaceEntry> out;
  for (int i = 0; i < n; ++i) {
    // The values are positional and must keep the order WorkspaceEntry expects; i = 3 gives
    // "id-3", "Workspace 3" and a path ending in "project-3".
    WorkspaceEntry e{"id-" + std::to_string(i), "Workspace " + std::to_string(i), "/home/u/src/project-" + std::to_string(i),
                     std::nullopt, WorkspaceKind::Main, std::nullopt, std::nullopt, {}};
    e.settings.group_id = "group";
    out.push_back(std::move(e));
  }
  return out;
}

void BM_SettingsFileForm(benchmark::State& state) {
  AppSettings settings;
  for (auto _ : state) benchmark::DoNotOptimize(to_file_form(settings));
}
BENCHMARK(BM_SettingsFileForm);

void BM_SettingsFromText(benchmark::State& state) {
  const std::string text = to_file_form(AppSettings{});
  for (auto _ : state) benchmark::DoNotOptimize(record_from_json_text<AppSettings>(text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_SettingsFromText);

void BM_SettingsFromValue(benchmark::State& state) {
  // Parsed once out here, so the loop measures filling the record from a finished tree, without
  // text parsing.
  const nlohmann::json value = nlohmann::json::parse(to_answer_form(AppSettings{}));
  for (auto _ : state) benchmark::DoNotOptimize(record_from_json_value<AppSettings>(value));
}
BENCHMARK(BM_SettingsFromValue);

void BM_WorkspaceListRoundTrip(benchmark::State& state) {
  const auto list = workspaces(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    // Written inside the loop, so the figure covers both directions.
    std::string text = to_file_form(list);
    benchmark::DoNotOptimize(record_from_json_text<std::vector<WorkspaceEntry>>(text));
  }
}
BENCHMARK(BM_WorkspaceListRoundTrip)->Arg(10)->Arg(500);

}  // namespace
}  // namespace types_json_bench
