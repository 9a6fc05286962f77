// The Gemini history over a large Gemini home: 10^4 chats (TOLVEX_BENCH_GEMINI_CHATS)
// of 20 to 200 messages under 100 project folders, in the form gemini writes
// (JSON lines, each reply written twice, "$set" updates), all below one
// workspace so that every chat is listed.
//
//   build-release/bench/gemini_history_bench
//
// Baselines: a bare read of every chat and a parse of every line (the record
// layer's reader, which the history uses, and simdjson), on the threads the
// list uses. Then list_gemini_sessions cold (page cache warm, scan caches
// emptied) and warm, a load and a delete by id, and the turn's reasoning
// reload (one known chat read again).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <random>

#include <nlohmann/json.hpp>

#include "core/file_io.h"
#include "engine/gemini_history/chat_files.h"
#include "engine/gemini_history/history.h"
#include "session_logs/log_line.h"
#include "session_logs/log_scan.h"
#include "types/json_io.h"

namespace gemini_history_bench {
namespace {

namespace fs = std::filesystem;
using namespace tolvex;
using namespace tolvex::engine::gemini_history;

// Chat c goes into folder p(c % 100), so 10,000 chats put 100 in each folder.
constexpr int kAliases = 100;

// The generated tree as the benchmarks see it. files and ids run in parallel: ids[i] is the
// session id written into files[i].
struct Home {
  fs::path root;          // holds .gemini
  fs::path base;          // root/.gemini
  // The parent of the "/bench/pN" paths written to the .project_root files, so one workspace
  // covers all the folders.
  std::string workspace = "/bench";
  std::vector<fs::path> files;
  std::vector<std::string> ids;
  std::uint64_t bytes = 0;
  int serial = 0;
};

// Builds one chat as JSON lines. Even m gives a user line and odd m a reply, which takes two
// lines; the session line, the context line and the closing "$set" come on top. 20 messages thus
// make 1 + 1 + 10 + 20 + 1 = 33 lines. The body length comes from rng, which the caller's later
// draws share.
std::string chat_text(const std::string& id, int messages, std::mt19937& rng) {
  std::string text = R"({"sessionId":")" + id +
                     R"(","projectHash":"h","startTime":"2026-06-01T10:00:00.000Z","lastUpdated":"2026-06-01T10:00:00.000Z","kind":"main"})" "\n";
  text += R"({"id":"ctx","timestamp":"2026-06-01T10:00:00.000Z","type":"user","content":[{"text":"<session_context>\nThis is the Gemini CLI. Workspace: /bench/p\n</session_context>"}]})" "\n";
  std::uniform_int_distribution<int> words(5, 60);
  for (int m = 0; m < messages; ++m) {
    // One second per message, zero-padded: m = 125 gives 10:02:05. The padding fits the 200
    // messages at most used here, which end at 10:03:19.
    std::string ts = "2026-06-01T10:" + std::string(m / 60 < 10 ? "0" : "") + std::to_string(m / 60 % 60) + ":" +
                     (m % 60 < 10 ? "0" : "") + std::to_string(m % 60) + ".000Z";
    std::string body;
    for (int w = words(rng); w > 0; --w) body += "lorem ipsum ";
    if (m % 2 == 0) {
      text += R"({"id":"u)" + std::to_string(m) + R"(","timestamp":")" + ts + R"(","type":"user","content":[{"text":")" +
              body + R"("}]})" "\n";
    } else {
      // Left without its closing brace so that both lines can share it: the first just closes the
      // object, the second adds toolCalls under the same id.
      std::string reply = R"({"id":"g)" + std::to_string(m) + R"(","timestamp":")" + ts + R"(","type":"gemini","content":")" +
                          body + R"(","thoughts":[{"subject":"Thinking","description":"about )" + std::to_string(m) +
                          R"(","timestamp":")" + ts + R"("}],"tokens":{"input":100,"output":10,"cached":0,"thoughts":5,"tool":0,"total":115},"model":"gemini-2.5-flash")";
      text += reply + "}\n";
      text += reply + R"(,"toolCalls":[{"id":"t)" + std::to_string(m) +
              R"(","name":"run_shell_command","args":{"command":"ls"},"status":"success","result":[{"functionResponse":{"response":{"output":"a b"}}}],"resultDisplay":"a b"}]})" "\n";
    }
  }
  text += R"({"$set":{"lastUpdated":"2026-06-01T11:00:00.000Z"}})" "\n";
  return text;
}

const Home& home() {
  // Built once, on the first call, and shared by the benchmarks after that. Each one calls home()
  // before its timed loop, so making the tree is not measured.
  static const Home made = [] {
    Home h;
    int chats = 10000;
    if (const char* n = std::getenv("TOLVEX_BENCH_GEMINI_CHATS")) chats = std::atoi(n);
    // The chat count is part of the folder name, so trees of different sizes do not mix.
    h.root = fs::temp_directory_path() / ("tolvex-gemini-bench-" + std::to_string(chats));
    h.base = h.root / ".gemini";
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> length(20, 200);
    // Read before the first write, which would itself create the folder. The tree stays on disk
    // between runs, and its presence alone means nothing is written again: a change to chat_text
    // shows only once the folder is deleted.
    bool exists = fs::exists(h.base / "tmp");
    for (int a = 0; a < kAliases && !exists; ++a) {
      (void)core::write_string_atomically(h.base / "tmp" / ("p" + std::to_string(a)) / ".project_root",
                                          "/bench/p" + std::to_string(a));
    }
    for (int c = 0; c < chats; ++c) {
      char id[40];
      // c = 255 gives 000000ff-0000-4000-8000-000000000255, 36 characters and the terminator. The
      // first eight also go into the file name, which keeps names distinct.
      std::snprintf(id, sizeof id, "%08x-0000-4000-8000-%012d", c, c);
      fs::path file = h.base / "tmp" / ("p" + std::to_string(c % kAliases)) / "chats" /
                      ("session-2026-06-01T10-00-" + std::string(id).substr(0, 8) + ".jsonl");
      // On a reused tree chat_text does not run, so these draws differ from those of the first
      // run. That does no harm, as the length is used only for writing.
      int messages = length(rng);
      if (!exists) (void)core::write_string_atomically(file, chat_text(id, messages, rng));
      h.files.push_back(file);
      h.ids.emplace_back(id);
      // Taken from the disk, so the total is right for a new tree and a reused one.
      h.bytes += fs::file_size(file);
    }
    return h;
  }();
  return made;
}

void counters(benchmark::State& state) {
  state.counters["chats"] = static_cast<double>(home().files.size());
  state.counters["MB"] = static_cast<double>(home().bytes) / (1 << 20);
}

void BM_BareReadAndParse(benchmark::State& state) {
  const auto& h = home();
  for (auto _ : state) {
    // Atomic because the parallel callbacks all add to it.
    std::atomic<std::size_t> values{0};
    session_logs::parallel_for(h.files.size(), [&](std::size_t i) {
      auto bytes = core::read_file_bytes(h.files[i]);
      std::size_t start = 0;
      // A file that could not be read adds no values.
      while (bytes && start < bytes->size()) {
        auto end = bytes->find('\n', start);
        // A last line without a newline still counts. For "{}\n{}" the ends are 2 and 5; start
        // then becomes 6, past the size, and the loop stops. After a final newline start equals
        // the size, so no empty line is parsed.
        if (end == std::string::npos) end = bytes->size();
        if (types::parse_json_text(std::string_view(*bytes).substr(start, end - start))) ++values;
        start = end + 1;
      }
    });
    benchmark::DoNotOptimize(values.load());
  }
  counters(state);
}

void BM_BareReadAndSimdjsonParse(benchmark::State& state) {
  const auto& h = home();
  for (auto _ : state) {
    std::atomic<std::size_t> values{0};
    session_logs::parallel_for(h.files.size(), [&](std::size_t i) {
      // Fetched inside the callback, on the thread that does the parsing, rather than once outside
      // and shared.
      auto& parser = session_logs::thread_line_parser();
      session_logs::read_log_lines(h.files[i], [&](std::string_view line) {
        if (parser.parse(line, [](const auto&) {})) ++values;
        return true;
      });
    });
    benchmark::DoNotOptimize(values.load());
  }
  counters(state);
}

void BM_ListCold(benchmark::State& state) {
  const auto& h = home();
  for (auto _ : state) {
    // Emptying the caches is kept off the clock; only the list that has to fill them again is
    // timed.
    state.PauseTiming();
    session_logs::clear_scan_caches();
    state.ResumeTiming();
    auto rows = list_gemini_sessions(h.workspace, std::nullopt, h.root.string());
    // At most 200 rows are expected: 200 for 10,000 chats, 50 for a tree of 50.
    if (!rows || rows->size() != std::min<std::size_t>(200, h.files.size())) state.SkipWithError("list failed");
  }
  counters(state);
}

void BM_ListWarm(benchmark::State& state) {
  // One list before the loop fills the caches, so the first timed pass is warm even when this
  // benchmark runs alone.
  const auto& h = home();
  (void)list_gemini_sessions(h.workspace, std::nullopt, h.root.string());
  for (auto _ : state) {
    auto rows = list_gemini_sessions(h.workspace, std::nullopt, h.root.string());
    benchmark::DoNotOptimize(rows);
  }
  counters(state);
}

// The parts of a warm list: finding the workspace's chats, and telling
// whether each is unchanged.
void BM_FindChatFilesWarm(benchmark::State& state) {
  const auto& h = home();
  for (auto _ : state) benchmark::DoNotOptimize(find_chat_files_shared(h.base, h.workspace));
  counters(state);
}

void BM_IdentifyFiles(benchmark::State& state) {
  const auto& h = home();
  // The paths are already known, so no folder search is in this time.
  for (auto _ : state) benchmark::DoNotOptimize(session_logs::identify_files(h.files));
  counters(state);
}

void BM_LoadByIdWarm(benchmark::State& state) {
  const auto& h = home();
  // An id from the middle of the tree, ids[5000] of 10,000, loaded once before timing starts.
  const auto& id = h.ids[h.ids.size() / 2];
  (void)load_gemini_session(h.workspace, id, h.root.string());
  for (auto _ : state) {
    auto loaded = load_gemini_session(h.workspace, id, h.root.string());
    if (!loaded) state.SkipWithError("load failed");
  }
  counters(state);
}

void BM_DeleteById(benchmark::State& state) {
  const auto& h = home();
  std::mt19937 rng(11);
  (void)list_gemini_sessions(h.workspace, std::nullopt, h.root.string());
  int serial = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // A deleted chat cannot be deleted again, so each pass writes a new one under a fresh id, with
    // the clock stopped. Each successful delete also leaves the tree as home() made it for the
    // next run.
    std::string id = "delete-me-" + std::to_string(serial++);
    fs::path file = h.base / "tmp/p7/chats" / ("session-x-" + id + ".jsonl");
    (void)core::write_string_atomically(file, chat_text(id, 40, rng));
    state.ResumeTiming();
    if (!delete_gemini_session(h.workspace, id, h.root.string())) state.SkipWithError("delete failed");
  }
  counters(state);
}

void BM_ReasoningReload(benchmark::State& state) {
  const auto& h = home();
  const auto& id = h.ids[h.ids.size() / 3];
  // The lookup by id happens once, outside the loop; the timed part reads and converts the file at
  // a known path.
  auto path = find_gemini_session_file(h.workspace, id, h.root.string());
  if (!path) {
    state.SkipWithError("no chat");
    return;
  }
  for (auto _ : state) {
    auto loaded = load_gemini_chat_file(*path, id);
    benchmark::DoNotOptimize(loaded);
  }
  counters(state);
}

// Real time, because the work is spread over threads and the main thread's CPU time would miss
// most of it.
BENCHMARK(BM_BareReadAndParse)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_BareReadAndSimdjsonParse)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_ListCold)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_ListWarm)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();
// This one makes no warming call of its own and relies on the list benchmarks registered before
// it.
BENCHMARK(BM_FindChatFilesWarm)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();
BENCHMARK(BM_IdentifyFiles)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();
BENCHMARK(BM_LoadByIdWarm)->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();
BENCHMARK(BM_DeleteById)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();
BENCHMARK(BM_ReasoningReload)->Unit(benchmark::kMillisecond)->Iterations(50)->UseRealTime();

}  // namespace
}  // namespace gemini_history_bench
