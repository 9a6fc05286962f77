// A Codex turn recorded from the real app-server, its text deltas repeated up
// to 10^5 and 10^6, written by a child as fast as it can and taken through a
// session's stdout reader and the whole message chain (pool attached, turn
// timing on) into the batched sink and a front end that counts and checks
// each workspace's order by the deltas' sequence numbers. One session and
// four at once; beside them a bare LineReader plus JSON parse of the stream.
// Counters: events per second into the front end, and through the readers
// and the chain alone (until every child's end was reported), order errors,
// and the resident peak above the start (compare 10^5 with 10^6).

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "backend/app_server/session.h"
#include "core/channel.h"
#include "backend/app_server/lifecycle.h"
#include "backend/app_server/runtime_pool.h"
#include "core/file_io.h"
#include "core/process.h"
#include "core/scheduler.h"
#include "event_sink/batched_sink.h"
#include "types/json_io.h"

#include "codex_turn_recording.h"

namespace app_server_bench {
namespace {

using namespace tolvex;
using nlohmann::json;
namespace fs = std::filesystem;

std::size_t resident_bytes() {
  std::ifstream in("/proc/self/statm");
  std::size_t pages = 0, resident = 0;
  in >> pages >> resident;
  return resident * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

struct Stream {
  fs::path file;
  std::size_t lines = 0;
  std::string thread_id;
};

// The recording with its deltas replaced by `deltas` numbered ones ("s<n>|").
struct StreamCache : std::map<std::size_t, Stream> {
  ~StreamCache() {
    for (const auto& [n, s] : *this) {
      std::error_code ignored;
      fs::remove(s.file, ignored);
      fs::remove(s.file.string() + ".ledger.json", ignored);
    }
  }
};

const Stream& stream_of(std::size_t deltas) {
  static StreamCache cache;
  static std::mutex mutex;
  std::lock_guard lock(mutex);
  if (auto it = cache.find(deltas); it != cache.end()) return it->second;
  std::vector<json> head, tail;
  json delta;
  std::istringstream in{std::string(kCodexTurnRecording)};
  for (std::string line; std::getline(in, line);) {
    if (line.empty()) continue;
    auto value = types::parse_json_text(line).value();
    if (value["method"] == "item/agentMessage/delta") {
      delta = value;
    } else {
      (delta.is_null() ? head : tail).push_back(std::move(value));
    }
  }
  Stream s;
  s.thread_id = delta["params"]["threadId"].get<std::string>();
  s.file = fs::temp_directory_path() / ("tolvex-app-server-bench-" + std::to_string(::getpid()) + "-" +
                                        std::to_string(deltas) + ".jsonl");
  std::ofstream out(s.file, std::ios::binary);
  for (const auto& v : head) out << types::write_json(v, types::JsonForm::Answer) << '\n';
  for (std::size_t i = 0; i < deltas; ++i) {
    delta["params"]["delta"] = "s" + std::to_string(i) + "|";
    out << types::write_json(delta, types::JsonForm::Answer) << '\n';
  }
  for (const auto& v : tail) out << types::write_json(v, types::JsonForm::Answer) << '\n';
  s.lines = head.size() + deltas + tail.size();
  return cache.emplace(deltas, std::move(s)).first->second;
}

// A front end that counts app-server events and checks that each workspace's
// deltas arrive in order.
class CountingFrontEnd final : public event_sink::FrontendEmitter {
 public:
  Status emit(std::string_view event, std::string_view payload) override {
    if (event != event_sink::kAppServerEventBatchName && event != event_sink::kAppServerEventName) return {};
    // Skipping searches: the front end has to stay cheap beside the chain it
    // measures, and its patterns start with a quote, as a third of the text does.
    static constexpr std::string_view kWs = "\"workspace_id\":\"";
    static constexpr std::string_view kDelta = "\"delta\":\"s";
    static constexpr std::string_view kTurnEnd = "\"method\":\"turn/completed\"";
    static const std::boyer_moore_horspool_searcher ws_search(kWs.begin(), kWs.end());
    static const std::boyer_moore_horspool_searcher delta_search(kDelta.begin(), kDelta.end());
    static const std::boyer_moore_horspool_searcher end_search(kTurnEnd.begin(), kTurnEnd.end());
    auto at = std::search(payload.begin(), payload.end(), ws_search);
    if (at == payload.end()) return {};
    auto start = static_cast<std::size_t>(at - payload.begin()) + kWs.size();
    std::string ws(payload.substr(start, payload.find('"', start) - start));
    std::size_t events = 0;
    for (auto it = at; it != payload.end(); it = std::search(it + kWs.size(), payload.end(), ws_search)) ++events;
    std::vector<std::uint64_t> seqs;
    for (auto it = std::search(payload.begin(), payload.end(), delta_search); it != payload.end();
         it = std::search(it + kDelta.size(), payload.end(), delta_search)) {
      std::uint64_t seq = 0;
      std::from_chars(&*it + kDelta.size(), payload.data() + payload.size(), seq);
      seqs.push_back(seq);
    }
    // A turn's end drains its workspace at once: it closes its batch.
    auto tail = payload.substr(payload.size() > 8192 ? payload.size() - 8192 : 0);
    bool ended = std::search(tail.begin(), tail.end(), end_search) != tail.end();
    std::lock_guard lock(mutex_);
    auto& next = next_seq_[ws];
    for (auto seq : seqs) {
      if (seq != next) ++order_errors_;
      next = seq + 1;
    }
    events_ += events;
    if (ended) done_.insert(ws);
    cv_.notify_all();
    return {};
  }
  void wait_done(std::size_t workspaces) {
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [&] { return done_.size() >= workspaces; });
  }
  std::size_t events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }
  std::size_t order_errors() const {
    std::lock_guard lock(mutex_);
    return order_errors_;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::map<std::string, std::uint64_t> next_seq_;
  std::set<std::string> done_;
  std::size_t events_ = 0, order_errors_ = 0;
};

// Stands in for the runtime pool: turn and stream leases per workspace, and
// the ledger rewritten on disk (by a writer thread) whenever they change.
class LedgerPool final : public backend::app_server::AppServerRuntimePool {
 public:
  explicit LedgerPool(fs::path ledger) : ledger_(std::move(ledger)), writer_([this] { write_loop(); }) {}
  ~LedgerPool() override {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    cv_.notify_all();
    writer_.join();
  }
  void handle_codex_runtime_event(const backend::app_server::WorkspaceSession& session, const json& message) override {
    auto method = message.is_object() ? message.find("method") : message.end();
    if (method == message.end() || !method->is_string()) return;
    const auto& name = method->get_ref<const std::string&>();
    auto turn = backend::app_server::extract_turn_id(message);
    if (!turn) return;
    std::string key = session.workspace_id() + "::" + *turn;
    std::lock_guard lock(mutex_);
    bool changed = false;
    if (name == "turn/completed" || name == "turn/error")
      changed = leases_.erase("turn:" + key) + leases_.erase("stream:" + key) > 0;
    else if (name == "turn/started")
      changed = leases_.insert("turn:" + key).second;
    else
      changed = leases_.insert("stream:" + key).second;
    if (changed) {
      dirty_ = true;
      cv_.notify_all();
    }
  }
  bool has_active_work_protection_for_session(std::string_view, std::string_view, std::optional<std::uint64_t>,
                                              std::optional<std::uint32_t>) override {
    return false;
  }
  void record_runtime_end_context(std::string_view, std::string_view, std::vector<std::string>,
                                  std::vector<std::string>, std::vector<std::pair<std::string, std::string>>,
                                  std::string_view) override {}
  bool record_runtime_ended_for_session(std::string_view, std::string_view, std::optional<std::uint32_t>,
                                        std::optional<std::uint64_t>, std::string_view, std::optional<std::string>,
                                        std::optional<std::string>, std::optional<std::int32_t>,
                                        std::uint32_t) override {
    return true;
  }
  void note_foreground_turn_start_pending(const types::WorkspaceEntry&, std::string_view, std::string_view,
                                          std::uint64_t) override {}
  void note_foreground_thread_create_pending(const types::WorkspaceEntry&, std::string_view, std::uint64_t) override {}
  void note_foreground_resume_pending(const types::WorkspaceEntry&, std::string_view, std::string_view,
                                      std::optional<std::string>, std::string_view, std::uint64_t) override {}
  void settle_foreground_work_timeout(std::string_view, std::string_view, std::string_view,
                                      std::optional<std::string>, std::string_view, std::string_view) override {}
  void clear_foreground_work(std::string_view, std::string_view, std::optional<std::string>,
                             std::optional<std::string>) override {}

 private:
  void write_loop() {
    std::unique_lock lock(mutex_);
    for (;;) {
      cv_.wait(lock, [&] { return stop_ || dirty_; });
      if (!dirty_ && stop_) return;
      dirty_ = false;
      json rows = json::array();
      for (const auto& lease : leases_) rows.push_back(lease);
      lock.unlock();
      (void)core::write_string_atomically(ledger_, types::write_json(json{{"rows", rows}}, types::JsonForm::File));
      lock.lock();
    }
  }
  fs::path ledger_;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::set<std::string> leases_;
  bool dirty_ = false, stop_ = false;
  std::thread writer_;
};

// Processor time of this process (every thread, user and system) so far.
double cpu_seconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Peak resident size while `run` works, above the size before it.
template <class F>
std::size_t resident_peak_above_start(F&& run) {
  std::size_t start = resident_bytes();
  std::atomic<bool> done{false};
  std::atomic<std::size_t> peak{start};
  std::thread sampler([&] {
    while (!done.load()) {
      peak.store(std::max(peak.load(), resident_bytes()));
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  run();
  done.store(true);
  sampler.join();
  return peak.load() > start ? peak.load() - start : 0;
}

void AppServerSessionChain(benchmark::State& state) {
  auto deltas = static_cast<std::size_t>(state.range(0));
  auto sessions = static_cast<std::size_t>(state.range(1));
  bool timing = state.range(2) != 0;
  auto helpers = static_cast<std::size_t>(state.range(3));
  const auto& stream = stream_of(deltas);
  core::Scheduler scheduler;
  double seconds = 0, reader_seconds = 0, cpu = 0;
  std::size_t events = 0, order_errors = 0, peak = 0;
  for (auto _ : state) {
    auto front = std::make_shared<CountingFrontEnd>();
    auto sink = std::make_shared<event_sink::AppServerEventSink>(event_sink::BatchedWebviewEventSink(front, scheduler));
    auto pool = std::make_shared<LedgerPool>(stream.file.string() + ".ledger.json");
    std::vector<std::shared_ptr<backend::app_server::WorkspaceSession>> running;
    peak = resident_peak_above_start([&] {
      auto started = std::chrono::steady_clock::now();
      double cpu_started = cpu_seconds();
      for (std::size_t i = 0; i < sessions; ++i) {
        auto child = process::Child::spawn(
            {.argv = {"cat", stream.file.string()}, .stdin_mode = process::Stdio::Pipe}).value();
        auto out = child->take_stdout();
        auto err = child->take_stderr();
        types::WorkspaceEntry entry;
        entry.id = "w" + std::to_string(i);
        auto session = std::make_shared<backend::app_server::WorkspaceSession>(entry, std::move(child), "direct", "cat",
                                                                   backend::app_server::now_millis());
        session->attach_runtime_manager(pool);
        if (timing) session->start_codex_turn_timing(stream.thread_id, backend::app_server::now_millis());
        // Hidden helper threads of other turns: every message is looked up.
        for (std::size_t h = 0; h < helpers; ++h)
          session->register_background_thread("helper-" + std::to_string(h), core::Channel<nlohmann::json>::make());
        backend::app_server::spawn_workspace_session_runtime_tasks(session, std::move(out),
                                                                                    std::move(err), entry.id, sink);
        running.push_back(std::move(session));
      }
      // The readers are through once every child's end has been reported.
      for (auto& s : running)
        while (!s->runtime_end_emitted.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      reader_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
      front->wait_done(sessions);
      seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
      cpu = cpu_seconds() - cpu_started;
    });
    events = front->events();
    order_errors = front->order_errors();
    for (auto& s : running)
      while (s.use_count() > 1) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  state.counters["events_per_s"] = static_cast<double>(events) / seconds;
  state.counters["reader_events_per_s"] = static_cast<double>(events) / reader_seconds;
  state.counters["events"] = static_cast<double>(events);
  state.counters["order_errors"] = static_cast<double>(order_errors);
  state.counters["resident_peak_MiB"] = static_cast<double>(peak) / (1024.0 * 1024.0);
  // The machine's load stretches the wall time, not this.
  state.counters["cpu_us_per_event"] = events ? cpu * 1e6 / static_cast<double>(events) : 0.0;
}

void BareLineReaderAndParse(benchmark::State& state) {
  const auto& stream = stream_of(static_cast<std::size_t>(state.range(0)));
  double seconds = 0, cpu = 0;
  for (auto _ : state) {
    auto started = std::chrono::steady_clock::now();
    double cpu_started = cpu_seconds();
    auto child = process::Child::spawn({.argv = {"cat", stream.file.string()}}).value();
    process::LineReader reader(child->take_stdout(), /*lossy_utf8=*/true);
    while (auto line = reader.next_line()) benchmark::DoNotOptimize(types::parse_json_text(*line));
    child->wait();
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    cpu = cpu_seconds() - cpu_started;
  }
  state.counters["events_per_s"] = static_cast<double>(stream.lines) / seconds;
  state.counters["cpu_us_per_event"] = cpu * 1e6 / static_cast<double>(stream.lines);
}

// Arguments: deltas, sessions at once, turn timing on (a turn started through
// the client) or off, hidden helper threads registered on each session.
BENCHMARK(AppServerSessionChain)
    ->Args({100000, 1, 1, 0})
    ->Args({1000000, 1, 1, 0})
    ->Args({1000000, 1, 1, 64})
    ->Args({100000, 4, 1, 0})
    ->Args({1000000, 4, 1, 0})
    ->Args({100000, 1, 0, 0})
    ->Args({1000000, 1, 0, 0})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BareLineReaderAndParse)->Arg(100000)->Arg(1000000)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace app_server_bench
