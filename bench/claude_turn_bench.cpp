// A long Claude turn, recorded from the real CLI and repeated up to 10^5
// lines, through the turn's line handling: in process (parse and convert
// each line) and from a child (a whole turn reading a program's stdout),
// beside a bare LineReader plus JSON parse of the same lines.
//
// ClaudeReplay/memory replays 1,000 turns with an approval and a question
// each and reports the resident growth from turn 100 to 1,000, the thread
// count against its start, and what the per-turn maps still hold.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "core/env.h"
#include "core/process.h"
#include "engine/claude/session.h"
#include "types/json_io.h"

#include "claude_turn_recording.h"

namespace claude_turn_bench {
namespace {

using namespace tolvex;
using namespace tolvex::engine::claude;
using tolvex::engine::EngineConfig;
using tolvex::engine::SendMessageParams;
namespace fs = std::filesystem;

// Splits the embedded recording at line ends and drops empty lines, so each string left is one
// event of the turn.
std::vector<std::string> recorded_lines() {
  std::vector<std::string> out;
  std::istringstream in{std::string(kClaudeTurnRecording)};
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) out.push_back(line);
  return out;
}

// The recorded turn without its final result line, repeated to n lines, then the result.
std::vector<std::string> repeated(std::size_t n) {
  // The recording must have at least two lines: one is taken off as the result, and the modulo
  // below needs another to cycle through. For n = 10000 the remaining lines are cycled until there
  // are 9,999, and the result makes the last one, so the turn ends once, at its end.
  auto lines = recorded_lines();
  std::string result = lines.back();
  lines.pop_back();
  std::vector<std::string> out;
  while (out.size() + 1 < n) out.push_back(lines[out.size() % lines.size()]);
  out.push_back(result);
  return out;
}

struct Scratch {
  Scratch() {
    // mkdtemp writes the generated name over the X characters, so this has to be a writable array
    // and not a pointer to a literal.
    char tmpl[] = "/tmp/tolvex-claude-bench-XXXXXX";
    dir = ::mkdtemp(tmpl);
  }
  ~Scratch() {
    // The overload with an error code reports a failed removal through `ec` instead of throwing,
    // which must not happen in a destructor.
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  fs::path write_lines(const std::vector<std::string>& lines, const std::string& name) {
    // The stream is closed when the function returns, so the caller gets the path of a complete
    // file.
    std::ofstream out(dir / name);
    for (const auto& l : lines) out << l << "\n";
    return dir / name;
  }
  fs::path script(const std::string& name, const std::string& body) {
    auto p = dir / name;
    // The temporary stream closes the script before its mode is changed and before anything runs
    // it. A file still open for writing may be refused by exec.
    std::ofstream(p) << "#!/bin/sh\n" << body;
    fs::permissions(p, fs::perms::owner_all);
    return p;
  }
  fs::path dir;
};

void ClaudeLines_InProcess(benchmark::State& state) {
  auto lines = repeated(static_cast<std::size_t>(state.range(0)));
  Scratch scratch;
  auto session = ClaudeSession::create("bench", scratch.dir);
  for (auto _ : state) {
    for (const auto& line : lines) {
      // A line that does not parse is passed over, though it still counts in the items processed.
      auto value = types::parse_json_text(line);
      if (value) benchmark::DoNotOptimize(session->convert_event("turn", *value));
    }
    // The iterations replay the same turn id. Without this, state kept under "turn" by one
    // iteration would meet the next one's events.
    session->clear_turn_ephemeral_state("turn");
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(lines.size()));
}

void ClaudeLines_FromChild(benchmark::State& state) {
  auto lines = repeated(static_cast<std::size_t>(state.range(0)));
  Scratch scratch;
  auto file = scratch.write_lines(lines, "turn.jsonl");
  // A stand-in CLI: takes the message, prints the recorded turn; the /context
  // probe gets nothing.
  auto cli = scratch.script("claude", "case \"$2\" in /context) exit 0;; esac\ncat >/dev/null\ncat '" + file.string() + "'\n");
  EngineConfig config;
  // The session starts the script in place of the real CLI. The script reads its stdin to the end
  // before it prints, so the turn's lines come after the message has been sent and the pipe
  // closed. The time therefore includes starting the processes as well as handling the lines.
  config.bin_path = cli.string();
  auto session = ClaudeSession::create("bench", scratch.dir, config);
  SendMessageParams params;
  params.text = "go";
  int turn = 0;
  for (auto _ : state) {
    // Every message gets a new turn id, so no iteration shares an id with an earlier one of the
    // same run.
    auto text = session->send_message(params, "turn-" + std::to_string(turn++));
    if (!text) state.SkipWithError(text.error().c_str());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(lines.size()));
}

void BareLineReaderAndParse(benchmark::State& state) {
  auto lines = repeated(static_cast<std::size_t>(state.range(0)));
  Scratch scratch;
  auto file = scratch.write_lines(lines, "turn.jsonl");
  for (auto _ : state) {
    auto child = process::Child::spawn({.argv = {"cat", file.string()}});
    // The reader takes over the child's stdout and is drained before wait() is called. In the
    // other order, cat could block on a full pipe while this process waited for it to end.
    process::LineReader reader((*child)->take_stdout());
    while (auto line = reader.next_line()) benchmark::DoNotOptimize(types::parse_json_text(*line));
    (*child)->wait();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(lines.size()));
}

// The first two fields of statm are the total and the resident size, both in pages. With pages of
// 4,096 bytes, a resident count of 2,560 gives 10 MiB.
std::size_t resident_bytes() {
  std::ifstream in("/proc/self/statm");
  std::size_t pages = 0, resident = 0;
  in >> pages >> resident;
  return resident * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

// The 8 is the length of "Threads:", and std::stoi skips the tab after it. A result of -1 means
// that no such line was found.
int thread_count() {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);)
    if (line.starts_with("Threads:")) return std::stoi(line.substr(8));
  return -1;
}

// One turn's lines with a refused Write (an approval) and a question.
std::vector<nlohmann::json> approval_and_question_turn(const fs::path& ws, int i) {
  // The result is dereferenced unchecked, so the pieces below must join to valid JSON; the
  // workspace path goes in without escaping.
  auto parse = [](const std::string& s) { return *types::parse_json_text(s); };
  // The turn number makes the tool ids unique: turn 7 uses "w7" and "q7". The refused result names
  // the same "w7" as the Write before it, and the caller answers the approval under that id.
  std::string id = std::to_string(i);
  return {
      parse(R"({"type":"assistant","message":{"content":[{"type":"text","text":"working )" + id + R"("},)"
            R"({"type":"tool_use","id":"w)" + id + R"(","name":"Write","input":{"file_path":")" + (ws / "f.txt").string() +
            R"(","content":"x"}}]}})"),
      parse(R"({"type":"user","message":{"content":[{"type":"tool_result","tool_use_id":"w)" + id +
            R"(","is_error":true,"content":"Claude requested permissions to write, but you haven't granted it yet."}]}})"),
      parse(R"({"type":"assistant","message":{"content":[{"type":"tool_use","id":"q)" + id +
            R"(","name":"AskUserQuestion","input":{"questions":[{"question":"Pick","options":[{"label":"A"}]}]}}]}})"),
  };
}

void ClaudeReplay_Memory(benchmark::State& state) {
  Scratch scratch;
  auto session = ClaudeSession::create("bench", scratch.dir);
  // Subscribed before the first event, so that what the session sends out has a receiver. The loop
  // below empties it after each turn; otherwise waiting events would pile up and count as growth.
  auto receiver = session->subscribe();
  int threads_at_start = thread_count();
  std::size_t at_100 = 0, at_1000 = 0;
  for (auto _ : state) {
    for (int i = 0; i < 1000; ++i) {
      std::string turn = "turn-" + std::to_string(i);
      for (const auto& line : approval_and_question_turn(scratch.dir, i)) {
        // Converting the question's line yields a RequestUserInput event, and its request id is
        // what the answer needs. Other events are dropped here, since the approval can be answered
        // by its known tool id.
        auto event = session->convert_event(turn, line);
        if (event)
          if (auto* q = event->get_if<engine::events::RequestUserInput>())
            (void)session->respond_to_user_input(q->request_id,
                                                 *types::parse_json_text(R"({"answers":{"q-0":{"answers":["A"]}}})"));
      }
      (void)session->respond_to_approval_request("w" + std::to_string(i), "accept");
      session->clear_turn_ephemeral_state(turn);
      // With a zero deadline the call does not wait, so the loop ends as soon as nothing is
      // pending.
      while (receiver.receive(core::Deadline::zero())) {
      }
      // Index 99 is the hundredth turn. Starting the comparison here leaves out what the first
      // turns allocate once, such as buffers and the heap's first growth.
      if (i == 99) at_100 = resident_bytes();
    }
    at_1000 = resident_bytes();
  }
  // The sizes are unsigned, so a shrinking process is reported as 0 instead of wrapping round to a
  // huge number.
  state.counters["growth_100_to_1000_KiB"] =
      static_cast<double>(at_1000 > at_100 ? at_1000 - at_100 : 0) / 1024.0;
  state.counters["threads_delta"] = thread_count() - threads_at_start;
  // Read after every turn has been answered and cleared, so whatever is counted here has outlived
  // its turn.
  state.counters["per_turn_entries"] = static_cast<double>(session->per_turn_entry_count());
}

BENCHMARK(ClaudeLines_InProcess)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(ClaudeLines_FromChild)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BareLineReaderAndParse)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
// One iteration, because the samples belong to a fresh session: a second pass would repeat the
// same turn ids on a heap that has already grown.
BENCHMARK(ClaudeReplay_Memory)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace claude_turn_bench
