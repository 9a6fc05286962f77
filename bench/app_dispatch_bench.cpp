// Throughput of the command dispatcher: a small asynchronous command (the path
// most of the 391 commands take) and, for comparison, a synchronous one.
#include <benchmark/benchmark.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include <nlohmann/json.hpp>

#include "command_registry/dispatcher.h"

namespace app_dispatch_bench {
namespace {

using namespace tolvex;
using command_registry::CommandAnswer;
using command_registry::CommandCall;
using nlohmann::json;

// Counts answers and lets the benchmark wait for a batch of them.
struct Answers {
  std::mutex mutex;
  std::condition_variable cv;
  long done = 0;
  // Notifying while the mutex is still held keeps the waiter from returning, and so from
  // destroying this object, before notify_one is done with the condition variable.
  void add() {
    std::lock_guard lock(mutex);
    ++done;
    cv.notify_one();
  }
  // The predicate is tested before sleeping, so answers that came in earlier still count, and n =
  // 0 returns at once.
  void wait_for(long n) {
    std::unique_lock lock(mutex);
    cv.wait(lock, [&] { return done >= n; });
  }
};

// One handler is registered under both names, so the two benchmarks differ in the dispatch path
// and not in the command's work.
command_registry::Dispatcher make_dispatcher() {
  command_registry::CommandRegistry registry;
  auto small = [](CommandCall& call) -> CommandAnswer {
    auto id = TRY(call.param<std::string>("workspaceId"));
    return json{{"workspaceId", id}, {"ok", true}};
  };
  (void)registry.add_async("git_sync", small);
  (void)registry.add_sync("input_history_read", small);
  command_registry::Dispatcher::Options options;
  options.origin_allowed = [](std::string_view origin) { return origin == "tolvex://localhost"; };
  return command_registry::Dispatcher(std::move(registry), {}, std::move(options));
}

void run(benchmark::State& state, const char* command) {
  auto dispatcher = make_dispatcher();
  Answers answers;
  // Built once outside the loop; each invocation copies the pointer, not the JSON. The handler
  // never reads "extra".
  auto args = std::make_shared<const json>(json{{"workspaceId", "ws-1"}, {"extra", "ignored"}});
  long sent = 0;
  for (auto _ : state) {
    command_registry::Invocation inv{.command = command, .args = args, .origin = "tolvex://localhost",
                                     .reply = [&answers](CommandAnswer a) {
                                       benchmark::DoNotOptimize(a);
                                       answers.add();
                                     }};
    dispatcher.invoke(std::move(inv));
    ++sent;
  }
  // The replies hold a reference to answers, which is destroyed before dispatcher, so every sent
  // call must have replied before this function returns. The wait relies on one reply per
  // invocation.
  answers.wait_for(sent);
  state.SetItemsProcessed(sent);
}

void BM_DispatchSmallAsyncCommand(benchmark::State& state) { run(state, "git_sync"); }
void BM_DispatchSmallSyncCommand(benchmark::State& state) { run(state, "input_history_read"); }

// The name is a registered one plus a trailing underscore. No reply is set, so there is nothing to
// wait for.
void BM_DispatchUnknownName(benchmark::State& state) {
  auto dispatcher = make_dispatcher();
  for (auto _ : state) {
    command_registry::Invocation inv{.command = "git_sync_", .origin = "tolvex://localhost"};
    dispatcher.invoke(std::move(inv));
  }
  state.SetItemsProcessed(state.iterations());
}

// Wall time, since the default CPU time covers the benchmark's own thread and would miss work done
// on others.
BENCHMARK(BM_DispatchSmallAsyncCommand)->UseRealTime();
BENCHMARK(BM_DispatchSmallSyncCommand);
BENCHMARK(BM_DispatchUnknownName);

}  // namespace
}  // namespace app_dispatch_bench
