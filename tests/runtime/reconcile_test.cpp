// The reconcile pass over real children: budgets, pins, the time-to-live,
// user releases, work that arrives between marking and eviction, the reclaim
// of untracked children, and the loop's pacing and end.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/deadline.h"
#include "core/scheduler.h"
#include "runtime/pool_fixture.h"
#include "runtime/reconcile.h"
#include "runtime/runtime_manager.h"
#include "support/json_text.h"
#include "support/temp_dir.h"
#include "types/app_settings.h"

namespace tolvex::runtime {
namespace {

using ::tolvex::testing::json_of;
using testing::FakeCodex;

// Marks and evicts runtimes whose children are real processes, while a manual clock decides how
// long they have been idle. The fixture's add puts a session into both the session map and the
// pool; reconcile_pool then marks rows and returns orders, and evict_marked_runtimes carries them
// out after looking at the rows again. Tests that change something between marking and evicting
// call the two steps themselves, others use run_reconcile_cycle. The last test leaves out sessions
// and children and checks just when the loop starts its passes.
types::AppSettings budget(std::uint8_t hot, std::uint8_t warm) {
  types::AppSettings s;
  s.codex_max_hot_runtimes = hot;
  s.codex_max_warm_runtimes = warm;
  return s;
}

// The order of members matters, as they are built from top to bottom: the pool takes the clock,
// and parts is made from the sessions and the pool.
struct Reconcile : ::testing::Test {
  ::tolvex::testing::TempDir dir;
  FakeCodex codex;
  core::ManualClock clock;
  std::shared_ptr<RuntimeManager> pool = std::make_shared<RuntimeManager>(dir.path(), ledger::kLedgerFileName, clock);
  session_lifecycle::SessionMap sessions;
  PoolParts parts{sessions, *pool, nullptr};
  // Holds on to the sessions after the pool and the map have let them go, so a test can still ask
  // how an evicted one ended.
  std::map<std::string, std::shared_ptr<backend::app_server::WorkspaceSession>> all;

  // Sets up a session as ready in the pool. A stubborn child ignores SIGTERM, so ending it takes a
  // kill, which shows in force_kill_count.
  std::shared_ptr<backend::app_server::WorkspaceSession> add(const std::string& id, bool stubborn = false) {
    auto s = std::make_shared<backend::app_server::WorkspaceSession>(testing::workspace(id), codex.spawn(stubborn), "direct", "codex",
                                                         pool->now());
    s->attach_runtime_manager(pool);
    sessions.with([&](auto& map) { map[id] = s; });
    pool->record_ready(*s, "start");
    all[id] = s;
    // Gives the sessions different times of last use. Without this step they would tie, and "most
    // recent" would not mean "added last".
    clock.advance(std::chrono::milliseconds(1));
    return s;
  }
  // A session without a child counts as not running. An id that was not added makes at() throw.
  bool running(const std::string& id) {
    return all.at(id)->with_child([](auto& child) { return child && !child->exited(); });
  }
  // Does the marking step alone: rows change their marks, but no child is ended. The reason is
  // joined to the id so that a whole pass can be compared as one list.
  std::vector<std::string> marked(const types::AppSettings& settings) {
    std::vector<std::string> out;
    for (const auto& o : pool->reconcile_pool(settings)) out.push_back(o.workspace_id + ":" + o.reason);
    return out;
  }
};

TEST_F(Reconcile, BudgetKeepsTheMostRecentAndEvictsTheRestOldestLast) {
  // One hot and two warm places keep w5, w4 and w3. The two left over come back with the more
  // recent first, w2 and then w1, and w1 is the stubborn one.
  for (auto id : {"w1", "w2", "w3", "w4", "w5"}) add(id, std::string(id) == "w1");
  auto orders = pool->reconcile_pool(budget(1, 2));
  ASSERT_EQ(orders.size(), 2u);
  EXPECT_EQ(orders[0].workspace_id, "w2");
  EXPECT_EQ(orders[1].workspace_id, "w1");
  EXPECT_EQ(orders[1].reason, "budget-overflow");
  EXPECT_EQ(pool->snapshot_rows().back().state, RuntimeState::Evictable);
  {
    // The longer grace covers w2 alone, so that a slow machine doesn't turn its orderly end into a
    // second forced kill. Around w1 it would just be waited out in full.
    auto patient = testing::patient_terminate_grace();  // w2 goes on SIGTERM
    evict_marked_runtimes(parts, {orders[0]});
  }
  evict_marked_runtimes(parts, {orders[1]});
  EXPECT_FALSE(running("w1"));
  EXPECT_FALSE(running("w2"));
  for (auto id : {"w3", "w4", "w5"}) EXPECT_TRUE(running(id)) << id;
  EXPECT_FALSE(pool->entry("codex", "w1"));
  EXPECT_EQ(all["w1"]->shutdown_source(), backend::app_server::RuntimeShutdownSource::idle_eviction);
  EXPECT_EQ(pool->diagnostics().force_kill_count, 1u) << "w1 ignored SIGTERM";
  EXPECT_TRUE(marked(budget(1, 2)).empty()) << "a second pass finds the pool within its budget";
}

// With one place in all, every runtime that wrongly used budget would push "newer" out and add it
// to the list. That is why the pinned, busy, failed and Claude rows are all made more recent than
// "newer".
TEST_F(Reconcile, PinsProtectionAndIneligibleRuntimesUseNoBudget) {
  add("pinned");
  add("older");
  add("newer");
  pool->pin_runtime("codex", "pinned", true);  // also makes it the most recent
  EXPECT_EQ(marked(budget(1, 0)), (std::vector<std::string>{"older:budget-overflow"}));

  add("busy");
  pool->handle_codex_runtime_event(*all["busy"], json_of(R"({"method":"turn/started","params":{"turnId":"t"}})"));
  add("failed");
  pool->record_failure(testing::workspace("failed"), "codex", "boom", "s");
  pool->touch_claude_turn_activity(testing::workspace("c"), "claude-turn");
  EXPECT_EQ(marked(budget(1, 0)), (std::vector<std::string>{"older:budget-overflow"}))
      << "protected, failed and Claude runtimes are not candidates and use no budget";
}

TEST_F(Reconcile, TimeToLiveBoundary) {
  add("w");
  auto settings = budget(8, 8);
  // The limit is 7'200'000 ms, two hours. Together with the 1 ms that add moved the clock, the
  // runtime has now been idle for exactly that long and still stays; one more millisecond is over
  // the limit.
  clock.advance(std::chrono::milliseconds(7'200'000 - 1));
  EXPECT_TRUE(marked(settings).empty()) << "idle exactly the time-to-live";
  clock.advance(std::chrono::milliseconds(1));
  EXPECT_EQ(marked(settings), (std::vector<std::string>{"w:ttl-expired"}));
  pool->pin_runtime("codex", "w", true);
  // A pin also counts as use, so the clock has to pass the two hours once more before this says
  // anything about the pin.
  clock.advance(std::chrono::hours(3));
  EXPECT_TRUE(marked(settings).empty()) << "a pinned runtime is never evicted";
}

// A release during a turn is put off, not dropped: the row keeps its waiting reason and is no
// candidate until the turn's lease is gone.
TEST_F(Reconcile, ReleaseWaitsForTheTurnThenEvictsAsManualRelease) {
  auto s = add("w");
  pool->handle_codex_runtime_event(*s, json_of(R"({"method":"turn/started","params":{"turnId":"t"}})"));
  pool->release_to_cold("codex", "w");
  for (std::uint32_t pass = 1; pass <= 2; ++pass) {
    run_reconcile_cycle(parts, budget(1, 2));
    auto e = pool->entry("codex", "w");
    EXPECT_FALSE(e->evict_candidate);
    EXPECT_EQ(e->eviction_reason, kManualReleaseWaiting);
    // Each pass that finds the release held up by the lease adds one to the count.
    EXPECT_EQ(pool->diagnostics().lease_blocked_eviction_count, pass);
    EXPECT_TRUE(running("w"));
  }
  // The end of the turn frees the lease, and the next pass evicts without a new request. The
  // shutdown source stays that of the user's release, not of idle eviction.
  pool->handle_codex_runtime_event(*s, json_of(R"({"method":"turn/completed","params":{"turnId":"t"}})"));
  run_reconcile_cycle(parts, budget(1, 2));
  EXPECT_FALSE(running("w"));
  EXPECT_EQ(s->shutdown_source(), backend::app_server::RuntimeShutdownSource::manual_release);
  EXPECT_FALSE(pool->entry("codex", "w"));
}

TEST_F(Reconcile, WorkArrivingAfterMarkingAbortsTheEviction) {
  auto s = add("w");
  pool->release_to_cold("codex", "w");
  auto orders = pool->reconcile_pool(budget(1, 2));
  ASSERT_EQ(orders.size(), 1u);
  // The order was given before this message, which takes a stream lease. Eviction must look at the
  // row again instead of relying on the order, or it would end a child in the middle of its work.
  pool->handle_codex_runtime_event(*s, json_of(R"({"method":"item/textDelta","params":{"turnId":"t"}})"));
  evict_marked_runtimes(parts, orders);
  EXPECT_TRUE(running("w"));
  EXPECT_EQ(pool->diagnostics().coordinator_abort_count, 1u);
}

// A child is spared if a session in the map holds it, even when the pool has no row for it. As
// soon as the pool tracks a Codex process, the reclaim does nothing at all.
TEST_F(Reconcile, ReclaimEndsOnlyUntrackedChildrenNoSessionHolds) {
  auto stray = codex.spawn();
  auto held = std::make_shared<backend::app_server::WorkspaceSession>(testing::workspace("h"), codex.spawn(), "direct", "codex", 0);
  sessions.with([&](auto& map) { map["h"] = held; });  // a session the pool does not track
  reclaim_untracked_codex_roots(parts);
  EXPECT_TRUE(testing::wait_until([&] { return stray->exited(); }));
  EXPECT_TRUE(held->with_child([](auto& child) { return !child->exited(); })) << "a session's child stays";
  EXPECT_EQ(pool->diagnostics().force_kill_count, 1u);

  auto tracked = add("t");
  auto another = codex.spawn();
  reclaim_untracked_codex_roots(parts);
  EXPECT_FALSE(another->exited()) << "nothing is reclaimed while the pool tracks a Codex process";
}

// A start under way (its probes and its handshake run codex) and a session
// not registered yet (add_workspace, clone and worktree add register after
// the handshake) keep their children; a stray beside them goes.
TEST_F(Reconcile, ReclaimLeavesWhatTheProgramIsStarting) {
  struct Case {
    const char* name;
    bool starting;       // a start holds its guard
    bool unregistered;   // a session lives outside the map
    bool stray_reclaimed;
  };
  // A start under way stops the whole reclaim, so the stray stays too. A session outside the map
  // just protects its own child, and the stray beside it goes.
  const Case cases[] = {
      {"a start under way", true, false, false},
      {"a session not registered yet", false, true, true},
      {"both", true, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // An optional, so that the start can be ended in the middle of a case by resetting it.
    std::optional<backend::app_server::CodexStartInProgress> start;
    if (c.starting) start.emplace();
    auto pending = c.unregistered ? codex.session("pending") : nullptr;
    auto stray = codex.spawn();
    reclaim_untracked_codex_roots(parts);
    if (pending) {
      EXPECT_TRUE(pending->with_child([](auto& child) { return !child->exited(); }));
    }
    if (c.stray_reclaimed)
      EXPECT_TRUE(testing::wait_until([&] { return stray->exited(); }));
    else
      EXPECT_FALSE(stray->exited());
    // Once the start has returned and the session is gone, both are strays.
    start.reset();
    pending.reset();
    reclaim_untracked_codex_roots(parts);
    // Holds for every case: what held the stray back before was the start alone, and that is over.
    EXPECT_TRUE(testing::wait_until([&] { return stray->exited(); }));
  }
}

// The clean-up reaches sessions, stubborn children and strays. The ledger is written after the
// rows are gone, so it holds no rows but does hold the kills made on the way.
TEST_F(Reconcile, ExitCleanUpEndsEverythingAndWritesTheLedger) {
  auto a = add("a");
  auto b = add("b", true);
  auto stray = codex.spawn();
  shutdown_managed_runtimes(parts);
  EXPECT_TRUE(pool->shutdown_requested());
  EXPECT_FALSE(running("a"));
  EXPECT_FALSE(running("b"));
  EXPECT_TRUE(testing::wait_until([&] { return stray->exited(); }));
  EXPECT_EQ(a->shutdown_source(), backend::app_server::RuntimeShutdownSource::app_exit);
  EXPECT_TRUE(sessions.get().empty());
  auto written = ledger::read_ledger(pool->ledger_path());
  ASSERT_TRUE(written) << written.error();
  EXPECT_TRUE(written->rows.empty());
  // Equality is exact because the manual clock doesn't move during the shutdown.
  EXPECT_EQ(written->diagnostics.last_shutdown_at_ms, pool->now());
  // b's kill and the stray's; a's too only if a loaded machine kept it past
  // the grace (that a child which goes on SIGTERM is not counted is
  // SessionLifecycle.ProcessTermination's, where nothing stubborn shares the wait).
  EXPECT_GE(written->diagnostics.force_kill_count, 2u) << "b's kill and the stray's";
  EXPECT_LE(written->diagnostics.force_kill_count, 3u);
}

TEST(ReconcileLoop, RunsAfterEachPeriodOnlyOnceThePassEndedAndStopsOnShutdown) {
  ::tolvex::testing::TempDir dir;
  core::ManualClock clock;
  core::Scheduler scheduler(clock);
  // The pool needs no manual clock here, since the loop's pacing comes from the scheduler.
  auto pool = std::make_shared<RuntimeManager>(dir.path());
  // Holds the first pass open until notify. Afterwards waiting returns at once, so the second pass
  // runs through by itself.
  core::Latch release;
  std::atomic<int> passes{0};
  // The pass blocks while run_due returns below, so it runs on another thread; that is why the
  // counter is atomic and the test waits for it.
  auto loop = ReconcileLoop::start(scheduler, pool, [&] {
    ++passes;
    release.wait();
  });
  EXPECT_EQ(scheduler.run_due(), 0u) << "the sleep comes first";
  clock.advance(std::chrono::seconds(15));
  EXPECT_EQ(scheduler.run_due(), 1u);
  ASSERT_TRUE(testing::wait_until([&] { return passes.load() == 1; }));
  // Three periods go by during the pass. They are not made up for, because the next sleep is
  // scheduled after the pass has ended.
  clock.advance(std::chrono::seconds(45));
  EXPECT_EQ(scheduler.run_due(), 0u) << "no pass starts while one runs";
  release.notify();
  // Waits for the next sleep to be scheduled as well. If the clock moved on before that, the sleep
  // would start from the later time and not be due after 15 seconds.
  ASSERT_TRUE(testing::wait_until([&] { return loop->passes() == 1 && scheduler.task_count() == 1; }));
  clock.advance(std::chrono::seconds(15));
  EXPECT_EQ(scheduler.run_due(), 1u);
  ASSERT_TRUE(testing::wait_until([&] { return loop->passes() == 2 && scheduler.task_count() == 1; }));

  pool->request_shutdown();
  clock.advance(std::chrono::seconds(15));
  // The request doesn't wake the loop. The sleep already scheduled still runs out, and then the
  // loop ends without a pass and without a new sleep.
  EXPECT_EQ(scheduler.run_due(), 1u);
  EXPECT_TRUE(loop->stopped());
  EXPECT_EQ(scheduler.task_count(), 0u);
  EXPECT_EQ(passes.load(), 2);
}

}  // namespace
}  // namespace tolvex::runtime
