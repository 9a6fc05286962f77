// The Claude session history over a large Claude home.
//
//   TOLVEX_BENCH_CLAUDE_PROJECTS=<home>/.claude/projects build-release/bench/claude_history_bench
//
// Without a folder given, one is written first: TOLVEX_BENCH_CLAUDE_SESSIONS
// transcripts (default 10000) shaped as claude 2.1 writes them (request
// copies and attachments around each exchange, one transcript in ten with a
// pasted image kept twice, one in ten with a subagent) in 50 project
// folders, plus one transcript of 50 MB.
//
// One run: a bare read of every line and a simdjson parse of every line (the
// baselines, on the same threads), then list_claude_sessions (default limit)
// cold (empty in-process caches, page cache warm), warm, and after one
// transcript grew; the catalog's fact listing run a second time (its file
// cache); and loading the 50 MB transcript, with peak resident memory.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "core/crypto.h"
#include "cpu_clock.h"
#include "engine/claude_history/facts.h"
#include "engine/claude_history/load.h"
#include "engine/claude_history/scan.h"
#include "session_logs/log_line.h"
#include "session_logs/log_scan.h"
#include "session_logs/paths.h"
#include "types/json_io.h"

namespace claude_history_bench {
namespace {

namespace fs = std::filesystem;
using namespace tolvex;
using namespace tolvex::engine::claude_history;

// The key must end with the colon, since everything after it goes to std::stod, which skips the
// leading blanks and stops before the unit. The kernel gives these values in kB, so "VmRSS:   2048
// kB" becomes 2.0. When no line matches, the result is 0.0.
double status_mb(std::string_view key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with(key)) return std::stod(line.substr(key.size())) / 1024.0;
  }
  return 0.0;
}

std::string fill(std::size_t n, char c) { return std::string(n, c); }

// Filled once by home() and constant from then on. The sizes are those found at that moment, so
// lines that ListOneGrown appends later do not show up in `bytes`.
struct Home {
  fs::path projects;
  std::string workspace;
  std::vector<fs::path> files;
  std::uint64_t bytes = 0;
  fs::path grown;
  fs::path large;
  std::string large_id;
};

// Joins the pieces without any JSON escaping, so the type, id and cwd must not hold quotes or
// backslashes. `message` is a finished JSON value, put in as it stands; an empty one leaves the
// field out, as the attachment entries do.
std::string entry(const std::string& type, const std::string& id, const std::string& cwd, int second,
                  const std::string& message) {
  return R"({"type":")" + type + R"(","uuid":")" + crypto::uuid_v4() + R"(","sessionId":")" + id + R"(","cwd":")" +
         cwd + R"(","timestamp":"2026-03-01T10:00:)" + (second < 10 ? "0" : "") + std::to_string(second % 60) +
         R"(Z")" + (message.empty() ? "" : R"(,"message":)" + message) + "}\n";
}

// One transcript of about `target` bytes, exchanges of the shape claude writes.
std::string transcript(const std::string& id, const std::string& cwd, std::size_t target, bool image) {
  std::string out;
  // Built once because the line is the same in every turn. Its 40,000 filler characters make up
  // most of the bytes of a turn without an image.
  std::string shape = R"({"type":"api-request-shape","sessionId":")" + id + R"(","shape":")" + fill(40000, 's') + "\"}\n";
  int turn = 0;
  // The size is tested before a turn, so a transcript ends with a whole turn and may run past the
  // target. A turn is a little over 41,000 bytes: a target of 30,000 gives one turn, 50,000 gives
  // two and 90,000 gives three.
  while (out.size() < target) {
    std::string prompt = "question number " + std::to_string(turn);
    std::string content = R"({"role":"user","content":[{"type":"text","text":")" + prompt + "\"}";
    // The image goes into the first turn alone, but `content` is written twice, in the user entry
    // and in the request blob. That makes about 720,000 bytes, so a small transcript with an image
    // reaches its target after one turn.
    if (image && turn == 0)
      content += R"(,{"type":"image","source":{"type":"base64","media_type":"image/png","data":")" + fill(360000, 'Q') +
                 "\"}}";
    content += "]}";
    out += entry("user", id, cwd, turn, content);
    out += entry("attachment", id, cwd, turn, "");
    out += shape;
    out += R"({"type":"api-request-blob","sessionId":")" + id + R"(","messages":[)" + content + "]}\n";
    out += entry("assistant", id, cwd, turn,
                 R"({"role":"assistant","model":"m","content":[{"type":"text","text":"answer )" + fill(300, 'a') +
                     R"("}],"usage":{"input_tokens":10,"output_tokens":5}})");
    ++turn;
  }
  return out;
}

// The function-local static makes the tree and its listing a one-time cost, shared by the
// benchmarks, although the library may call a benchmark function several times while it settles on
// an iteration count.
const Home& home() {
  static const Home h = [] {
    Home h;
    // A given folder is taken as it is: nothing is generated, and the "done" marker is not looked
    // for.
    if (const char* given = std::getenv("TOLVEX_BENCH_CLAUDE_PROJECTS")) {
      h.projects = given;
    } else {
      std::size_t sessions = 10000;
      if (const char* n = std::getenv("TOLVEX_BENCH_CLAUDE_SESSIONS")) sessions = std::stoul(n);
      // The session count is part of the folder name, so runs with different counts keep separate
      // trees, and a finished tree is used again by the next run with the same count.
      h.projects = fs::temp_directory_path() / ("tolvex-claude-bench-" + std::to_string(sessions)) / "projects";
      // The marker is written after everything else. A tree whose generation was interrupted has
      // none, so it is removed and written from the start instead of being measured half full.
      if (!fs::exists(h.projects / "done")) {
        fs::remove_all(h.projects);
        for (std::size_t i = 0; i < sessions; ++i) {
          std::string cwd = "/bench/project" + std::to_string(i % 50);
          fs::path folder = h.projects / session_logs::encode_claude_project_path(cwd);
          std::string id = crypto::uuid_v4();
          fs::create_directories(folder);
          // Targets run from 30,000 to 90,000 bytes in steps of 10,000. For i = 13 the target is
          // 30,000 + 6 * 10,000 = 90,000, and 13 % 10 == 3 adds the image.
          std::ofstream(folder / (id + ".jsonl")) << transcript(id, cwd, 30000 + (i % 7) * 10000, i % 10 == 3);
          // The subagent's transcript lies below a folder named after the parent session and
          // carries the parent's id in its lines.
          if (i % 10 == 5) {
            fs::create_directories(folder / id / "subagents");
            std::ofstream(folder / id / "subagents" / "agent-a1.jsonl") << transcript(id, cwd, 20000, false);
            std::ofstream(folder / id / "subagents" / "agent-a1.meta.json") << R"({"agentType":"Explore"})";
          }
        }
        std::string id = crypto::uuid_v4();
        // The large transcript belongs to project0, the workspace that the list and load
        // benchmarks ask for. An ofstream creates no folders, so this relies on the loop having
        // made project0's folder at i = 0.
        std::ofstream(h.projects / session_logs::encode_claude_project_path("/bench/project0") / (id + ".jsonl"))
            << transcript(id, "/bench/project0", 50u << 20, true);
        std::ofstream(h.projects / "done") << "";
      }
    }
    h.workspace = "/bench/project0";
    // The walk is recursive, so subagent transcripts count in `files` and `bytes` too. The meta
    // files end in ".json" and are passed over, as is the marker.
    for (const auto& e : fs::recursive_directory_iterator(h.projects)) {
      if (!e.is_regular_file() || e.path().extension() != ".jsonl") continue;
      h.files.push_back(e.path());
      h.bytes += e.file_size();
      // Any transcript above 40 MiB is taken as the large one; if a given folder has several, the
      // last one visited wins. The generated file of 50 MiB is well above the limit and the others
      // are far below it.
      if (e.file_size() > (40u << 20)) {
        h.large = e.path();
        h.large_id = e.path().stem().string();
      } else if (h.grown.empty() && e.path().parent_path().parent_path() == h.projects) {
        h.grown = e.path();
      }
    }
    return h;
  }();
  return h;
}

using bench::CpuClock;

void report_bytes(benchmark::State& state) {
  // The rate is worked out from the bytes of the whole tree. ListCold reports it on the same
  // basis, although it asks for the sessions of a single workspace, so its figure compares with
  // the baselines as time over the tree, not as bytes read.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * home().bytes));
  state.counters["files"] = static_cast<double>(home().files.size());
}

void BareRead(benchmark::State& state) {
  const auto& h = home();
  CpuClock cpu(state);
  for (auto _ : state) {
    cpu.start();
    std::atomic<std::uint64_t> lines{0};
    session_logs::parallel_for(h.files.size(), [&](std::size_t i) {
      // Lines are counted in a local and added to the shared atomic once per file, so the threads
      // do not contend for it on every line and the baseline stays close to the bare cost of
      // reading.
      std::uint64_t n = 0;
      (void)session_logs::read_indexed_lines(h.files[i], [&](const session_logs::IndexedLine&) { return ++n, true; });
      lines += n;
    });
    benchmark::DoNotOptimize(lines.load());
    cpu.stop();
  }
  report_bytes(state);
}

void ParseEveryLine(benchmark::State& state) {
  const auto& h = home();
  CpuClock cpu(state);
  for (auto _ : state) {
    cpu.start();
    std::atomic<std::uint64_t> objects{0};
    session_logs::parallel_for(h.files.size(), [&](std::size_t i) {
      std::uint64_t n = 0;
      // Taken inside the worker function, so it is the running thread that asks for its parser,
      // not the thread that started the loop.
      auto& parser = session_logs::thread_line_parser();
      (void)session_logs::read_indexed_lines(h.files[i], [&](const session_logs::IndexedLine& line) {
        // Adds 1 for a line that is a JSON object and 0 for other values. Using the result keeps
        // the parse from being optimised away.
        parser.parse(line.text, [&](const auto& view) { n += view.is_object(); });
        return true;
      });
      objects += n;
    });
    benchmark::DoNotOptimize(objects.load());
    cpu.stop();
  }
  report_bytes(state);
}

std::vector<ClaudeSessionAttributionScope> scopes() { return {{home().workspace, "claude-transcript-cwd"}}; }

void list_once(benchmark::State& state) {
  auto list = list_claude_sessions_from_base_dir(home().projects, home().workspace, scopes(), std::nullopt);
  if (!list) state.SkipWithError(list.error().c_str());
  benchmark::DoNotOptimize(list);
}

void ListCold(benchmark::State& state) {
  CpuClock cpu(state);
  for (auto _ : state) {
    state.PauseTiming();
    // Clearing happens with the timer paused, so the time is that of the listing alone. The
    // kernel's page cache is left as it is.
    session_logs::clear_scan_caches();
    state.ResumeTiming();
    cpu.start();
    list_once(state);
    cpu.stop();
  }
  report_bytes(state);
}

void ListWarm(benchmark::State& state) {
  // This untimed call fills the in-process caches, so even the first timed iteration finds them
  // warm.
  list_once(state);
  for (auto _ : state) list_once(state);
}

void ListOneGrown(benchmark::State& state) {
  list_once(state);
  for (auto _ : state) {
    state.PauseTiming();
    // The temporary stream is destroyed at the end of this statement, so the line is written and
    // the file closed before timing resumes. Nothing takes the line back: the transcript stays one
    // line longer after every iteration.
    std::ofstream(home().grown, std::ios::app) << R"({"type":"last-prompt"})" << "\n";
    state.ResumeTiming();
    list_once(state);
  }
}

void FactsSecondRun(benchmark::State& state) {
  // The cache folder lies beside the projects folder, outside the walk in home(). It is not
  // removed afterwards, so a later process can start with it filled; the untimed run below fills
  // it in any case.
  fs::path cache = home().projects.parent_path() / "fact-cache";
  auto run = [&] {
    auto list = list_claude_session_source_facts_from_base_dir(home().projects, home().workspace, scopes(),
                                                              std::nullopt, cache);
    if (!list) state.SkipWithError(list.error().c_str());
    return list;
  };
  (void)run();
  for (auto _ : state) {
    auto list = run();
    if (list) state.counters["hits"] = static_cast<double>(list->cache.hits);
  }
}

void Load50MB(benchmark::State& state) {
  const auto& h = home();
  double before = status_mb("VmRSS:");
  std::size_t result_bytes = 0;
  for (auto _ : state) {
    auto loaded = load_claude_session_from_base_dir(h.projects, h.workspace, h.large_id);
    if (!loaded) {
      state.SkipWithError(loaded.error().c_str());
      // SkipWithError does not leave the loop by itself, and `loaded` is dereferenced below.
      break;
    }
    // Turning the result into its answer form serves to measure its size and is kept out of the
    // time. Its memory still counts in peak_rss_mb, because VmHWM is the peak of the whole
    // process.
    state.PauseTiming();
    result_bytes = types::to_answer_form(*loaded).size();
    state.ResumeTiming();
  }
  state.counters["file_mb"] = static_cast<double>(fs::file_size(h.large)) / (1 << 20);
  state.counters["result_mb"] = static_cast<double>(result_bytes) / (1 << 20);
  state.counters["rss_before_mb"] = before;
  state.counters["peak_rss_mb"] = status_mb("VmHWM:");
}

// Real time is used because parallel_for spreads the work over threads, whose CPU time is not part
// of the calling thread's.
BENCHMARK(BareRead)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ParseEveryLine)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ListCold)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ListWarm)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ListOneGrown)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(FactsSecondRun)->Unit(benchmark::kMillisecond)->UseRealTime();
// Last, so that its peak is not hidden by the others' (VmHWM only grows).
BENCHMARK(Load50MB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
}  // namespace claude_history_bench
