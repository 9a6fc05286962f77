// note_card_list over 5,000 cards in 20 project folders (bodies of about
// 2 KB, three attachments each), through the command table as the page calls
// it, without and with a query, beside a bare loop that reads and parses the
// same files with the record layer. The peak resident memory of each run
// (reset before it) shows what a list holds: one page of summaries and the
// card being read, not the whole store.
//
//   build-release/bench/note_cards_bench
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "app_paths/app_paths.h"
#include "command_registry/dispatcher.h"
#include "core/env.h"
#include "note_cards/commands.h"
#include "note_cards/store.h"
#include "storage/file_read.h"
#include "types/json_io.h"

namespace note_cards_bench {
namespace {

namespace fs = std::filesystem;
using namespace tolvex;
using nlohmann::json;

// 20 times 250 gives the 5,000 cards. The rate counters below use this product, while the total
// counters give what a run really found.
constexpr int kProjects = 20;
constexpr int kCardsPerProject = 250;

// Each line of the status file reads like "VmRSS:   20480 kB". std::stod skips the blanks after
// the key and stops at the unit, so the kB figure divided by 1024 gives 20.0. A key that is not
// there gives 0.
double status_mb(std::string_view key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.starts_with(key)) return std::stod(line.substr(key.size())) / 1024.0;
  return 0.0;
}

// Sets the peak resident size back to the current one.
void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// The loop stops at the first size of 2,000 bytes or more, so a body runs over by less than one
// bullet line. The needle goes into cards 0, 50, up to 4950, which is 100 of the 5,000.
std::string body_of(int n) {
  std::string body = "# Card " + std::to_string(n) + "\n\n";
  while (body.size() < 2000)
    body += "- a point about **release** planning with [a link](https://example.com/" + std::to_string(n) +
            ") and `code` in it\n";
  if (n % 50 == 0) body += "\nneedle-word here\n";
  return body;
}

struct Store {
  fs::path home;
  fs::path root;
  std::unique_ptr<command_registry::Dispatcher> dispatcher;
};

// The static is built once, on the first call, and kept for the later benchmarks and for repeated
// calls of the same one. Callers take it before their timed loop, so writing the cards is not
// measured.
Store& store() {
  static Store s = [] {
    Store out;
    char pattern[] = "/tmp/tolvex-note-bench-XXXXXX";
    out.home = mkdtemp(pattern);
    // HOME is replaced before the card folder is asked for, so a folder derived from it lies in
    // the scratch home.
    env::set_override("HOME", out.home.string());
    out.root = app_paths::note_card_dir().value();
    int n = 0;
    for (int p = 0; p < kProjects; ++p) {
      fs::path project = out.root / ("project-" + std::to_string(p));
      // n keeps counting across projects, so ids and times stay distinct: card 7 of project 3 is
      // card-757, created at 1700000000757.
      for (int c = 0; c < kCardsPerProject; ++c, ++n) {
        note_cards::WorkspaceNoteCard card{.id = "card-" + std::to_string(n),
                                           .workspace_id = "ws",
                                           .workspace_name = "Project",
                                           .workspace_path = std::nullopt,
                                           .project_name = project.filename().string(),
                                           .title = "Card " + std::to_string(n),
                                           .body_markdown = body_of(n),
                                           .plain_text_excerpt = "A point about release planning",
                                           .created_at = 1700000000000 + n,
                                           .updated_at = 1700000000000 + n};
        for (int a = 0; a < 3; ++a) {
          std::string name = "0000000" + std::to_string(a) + "-image.png";
          // Only the attachment's record is made here; no image is written to the path it names.
          card.attachments.push_back({.id = "att-" + std::to_string(a),
                                      .file_name = "image.png",
                                      .content_type = "image/png",
                                      .relative_path = name,
                                      .absolute_path = (project / "assets" / card.id / name).string(),
                                      .size_bytes = 1000});
        }
        (void)note_cards::write_note_card(note_cards::note_file_path(project, card.id, false), card);
      }
    }
    command_registry::Binder binder;
    (void)note_cards::register_note_cards(binder);
    command_registry::CommandRegistry registry;
    (void)registry.add_bindings(binder);
    // The one origin let through is the one list() sends with each call.
    out.dispatcher = std::make_unique<command_registry::Dispatcher>(
        std::move(registry), command_registry::CommandServices{},
        command_registry::Dispatcher::Options{
            .origin_allowed = [](std::string_view origin) { return origin == "tolvex://localhost"; }});
    return out;
  }();
  return s;
}

void list(benchmark::State& state, const char* query) {
  auto& s = store();
  json value = {{"workspaceId", "ws"}, {"workspaceName", "Project"}, {"archived", false}};
  if (query) value["query"] = query;
  auto args = std::make_shared<const json>(std::move(value));
  std::uint64_t total = 0;
  // Read after the store and the arguments exist, so the peak less this base leaves out what
  // building them took.
  double base = status_mb("VmRSS:");
  reset_peak();
  for (auto _ : state) {
    // The reply writes to this local by reference, and it is read as soon as invoke() returns,
    // with no wait, so the command has to answer within the call. The starting error makes a
    // missing reply count as a failure.
    command_registry::CommandAnswer answer = Err("no answer");
    s.dispatcher->invoke(command_registry::Invocation{
        .command = "note_card_list", .args = args, .origin = "tolvex://localhost",
        .reply = [&answer](command_registry::CommandAnswer a) { answer = std::move(a); }});
    if (!answer) state.SkipWithError(answer.error().c_str());
    else total = answer->to_value()->at("total").get<std::uint64_t>();
  }
  state.counters["total"] = static_cast<double>(total);
  // The library multiplies the value by the iterations and divides by the time: 10 passes in 2 s
  // give 25,000 cards/s. With a query it still counts cards in the store, not matches.
  state.counters["cards/s"] = benchmark::Counter(kProjects * kCardsPerProject * 1.0, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["peak_over_start_mb"] = status_mb("VmHWM:") - base;
}

void BM_NoteCardList(benchmark::State& state) { list(state, nullptr); }
// The case differs from the word in the bodies, so a case-sensitive search would find nothing.
void BM_NoteCardListQuery(benchmark::State& state) { list(state, "Needle-Word"); }

// The same files read and parsed, nothing else.
void BM_BareReadAndParse(benchmark::State& state) {
  auto& s = store();
  double base = status_mb("VmRSS:");
  reset_peak();
  std::size_t cards = 0;
  for (auto _ : state) {
    // Reset in each pass, so the total is one pass's count and not a sum over the iterations.
    cards = 0;
    for (const auto& project : fs::directory_iterator(s.root)) {
      // This has to be the subfolder note_file_path() chose when the store was written; the
      // iterator throws if it does not exist.
      for (const auto& file : fs::directory_iterator(project.path() / "active")) {
        auto text = storage::read_utf8_file(file.path());
        auto card = types::record_from_json_text<note_cards::WorkspaceNoteCard>(*text);
        // Keeps the compiler from dropping a parse whose result is not used.
        benchmark::DoNotOptimize(card);
        ++cards;
      }
    }
  }
  state.counters["total"] = static_cast<double>(cards);
  state.counters["cards/s"] = benchmark::Counter(kProjects * kCardsPerProject * 1.0, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["peak_over_start_mb"] = status_mb("VmHWM:") - base;
}

BENCHMARK(BM_BareReadAndParse)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_NoteCardList)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_NoteCardListQuery)->Unit(benchmark::kMillisecond)->MinTime(2);

}  // namespace
}  // namespace note_cards_bench
