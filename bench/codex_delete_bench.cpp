// Deleting many Codex sessions of one workspace at once: generated rollouts
// under a Codex home (CODEX_HOME), 10, 100 and 1,000 of them deleted in one
// batch among 1,000 others that stay. Counter: time per deleted session,
// which should stay flat as the batch grows.

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/env.h"
#include "core/file_io.h"
#include "local_usage/session_delete.h"
#include "local_usage/workspace_registry.h"

namespace codex_delete_bench {
namespace {

namespace fs = std::filesystem;
using namespace tolvex;

// Pads the index to 12 digits, so i = 42 ends in "000000000042" and the text has the 36 characters
// of a UUID. Different indexes give different ids, which lets the check on the number deleted
// work.
std::string session_id(std::size_t i) {
  char text[64];
  std::snprintf(text, sizeof text, "01a28600-0000-7000-8000-%012zu", i);
  return text;
}

// One rollout: the session's meta line naming the workspace, then a turn.
void write_rollout(const fs::path& folder, const std::string& id, const std::string& cwd) {
  // The id stands both in the file name and in the meta line, and the two must agree. `cwd` is
  // written without escaping.
  std::ofstream out(folder / ("rollout-2026-12-01T10-00-00-" + id + ".jsonl"));
  out << R"({"timestamp":"2026-12-01T10:00:00.000Z","type":"session_meta","payload":{"id":")" << id
      << R"(","timestamp":"2026-12-01T10:00:00.000Z","cwd":")" << cwd << R"(","originator":"codex","cli_version":"0.169.0"}})"
      << "\n";
  for (int line = 0; line < 20; ++line)
    out << R"({"timestamp":"2026-12-01T10:00:01.000Z","type":"event_msg","payload":{"type":"agent_message","message":"line )"
        << line << R"("}})" << "\n";
}

void CodexDeleteBatch(benchmark::State& state) {
  auto count = static_cast<std::size_t>(state.range(0));
  constexpr std::size_t kKept = 1000;
  // The process id keeps two runs at the same time out of each other's folders.
  auto root = fs::temp_directory_path() / ("tolvex-delete-bench-" + std::to_string(::getpid()));
  auto work = root / "work";
  auto sessions = root / "codex" / "sessions" / "2026" / "12" / "01";
  double seconds = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // Each iteration starts from an empty root, so nothing left by an earlier batch size is
    // scanned.
    fs::remove_all(root);
    fs::create_directories(work);
    fs::create_directories(sessions);
    std::vector<std::string> ids;
    for (std::size_t i = 0; i < count + kKept; ++i) {
      write_rollout(sessions, session_id(i), work.string());
      // The first `count` ids are to be deleted and the other 1,000 stay. For a batch of 10, 1,010
      // rollouts are written and ids 0 to 9 are passed on.
      if (i < count) ids.push_back(session_id(i));
    }
    // Declared before the override is set, so that the override falls within its scope, which ends
    // with the iteration.
    env::ScopedOverrides overrides;
    env::set_override("CODEX_HOME", (root / "codex").string());
    local_usage::WorkspaceRegistry workspaces;
    workspaces.with([&](storage::WorkspaceMap& map) {
      // The path must be the same string as the cwd in the rollouts; it is what ties them to
      // workspace "w".
      map["w"] = types::WorkspaceEntry{.id = "w", .name = "w", .path = work.string()};
    });
    state.ResumeTiming();
    // A separate clock around the one call supplies the counter, which is computed after the loop.
    auto started = std::chrono::steady_clock::now();
    auto done = local_usage::session_delete::delete_codex_sessions_for_workspace(workspaces, "w", ids);
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    if (!done) state.SkipWithError(done.error().c_str());
    std::size_t deleted = 0;
    if (done)
      for (const auto& r : *done) deleted += r.deleted ? 1 : 0;
    // A partial batch would make the time per session too low, so it is reported as an error.
    if (deleted != count) state.SkipWithError("not every session was deleted");
  }
  fs::remove_all(root);
  // 0.05 seconds for a batch of 100 gives 500 microseconds per session.
  state.counters["us_per_session"] = seconds * 1e6 / static_cast<double>(count);
}

BENCHMARK(CodexDeleteBatch)->Arg(10)->Arg(100)->Arg(1000)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace codex_delete_bench
