// Replacing, stopping and ending Codex sessions around real children, with
// the pool's rows in step.

#include <gtest/gtest.h>

#include <thread>

#include "runtime/pool_fixture.h"
#include "runtime/runtime_manager.h"
#include "runtime/session_lifecycle.h"
#include "support/temp_dir.h"

namespace tolvex::runtime {
namespace {

using backend::app_server::RuntimeShutdownSource;
using session_lifecycle::SessionMap;
using testing::FakeCodex;

// State for tests that need a manager and a session map. Members are built top to bottom and
// destroyed bottom to top: dir must stay above pool, whose initialiser reads dir.path(), and the
// map drops its sessions while the manager and its directory still exist.
struct Pool {
  ::tolvex::testing::TempDir dir;
  FakeCodex codex;
  std::shared_ptr<RuntimeManager> pool = std::make_shared<RuntimeManager>(dir.path());
  SessionMap sessions;

  // The result is attached to the manager but not yet in the map; a test installs it through
  // replace_workspace_session or uses it on its own. Its time comes from pool->now(), so session
  // and rows share one clock.
  std::shared_ptr<backend::app_server::WorkspaceSession> session(bool stubborn = false) {
    auto s = codex.session("w", stubborn, pool->now());
    s->attach_runtime_manager(pool);
    return s;
  }
  // Looks the workspace up inside the map's with() and hands back a shared_ptr copy, so the caller
  // can use the session after with() returns. An absent workspace gives null, and find() leaves
  // the map unchanged where operator[] would add an entry.
  std::shared_ptr<backend::app_server::WorkspaceSession> installed() {
    return sessions.with([](auto& map) -> std::shared_ptr<backend::app_server::WorkspaceSession> {
      auto it = map.find("w");
      return it == map.end() ? nullptr : it->second;
    });
  }
  // A session without a child counts as ended too, so true means that no child is running, not
  // that one was seen to exit.
  static bool ended(backend::app_server::WorkspaceSession& s) {
    return s.with_child([](auto& child) { return !child || child->exited(); });
  }
};

TEST(SessionLifecycle, ProcessTermination) {
  FakeCodex codex;
  auto plain = codex.spawn();
  auto forced = [&] {
    // The guard lives until the lambda returns, so it covers the terminate call and is gone before
    // the stubborn child below is stopped.
    auto patient = testing::patient_terminate_grace();
    return session_lifecycle::terminate_workspace_session_process(*plain);
  }();
  // The result has two layers: the outer one says whether the call worked, and the bool inside
  // says whether a forced kill was needed. Testing the outer one first keeps the dereference
  // valid.
  ASSERT_TRUE(forced);
  EXPECT_FALSE(*forced) << "a child that goes on SIGTERM is not forced";
  EXPECT_TRUE(testing::group_gone(plain->pid()));

  auto stubborn = codex.spawn(true);
  forced = session_lifecycle::terminate_workspace_session_process(*stubborn);
  ASSERT_TRUE(forced);
  EXPECT_TRUE(*forced);
  // The group also holds a grandchild, which may disappear a little after the child itself, so its
  // end is polled for instead of checked once.
  EXPECT_TRUE(testing::wait_until([&] { return testing::group_gone(stubborn->pid()); })) << "the grandchild too";

  auto again = session_lifecycle::terminate_workspace_session_process(*stubborn);
  ASSERT_TRUE(again);
  EXPECT_FALSE(*again) << "an ended child needs no kill";
}

TEST(SessionLifecycle, ReplacementInstallsAndStopsTheOldSession) {
  Pool p;
  auto first = p.session();
  // The map is empty here, so this first call installs without stopping anything and moves the row
  // to ready.
  ASSERT_TRUE(session_lifecycle::replace_workspace_session(p.sessions, "w", first, "ensure-runtime-ready", p.pool.get()));
  EXPECT_EQ(p.pool->entry("codex", "w")->recovery.last_guard_state, "ready");
  EXPECT_FALSE(Pool::ended(*first));

  auto second = p.session(true);
  {
    auto patient = testing::patient_terminate_grace();  // the first one goes on SIGTERM
    // The two labels end up in different places: the reason "settings" goes into the pool's row,
    // while settings_restart is recorded on the session being stopped.
    ASSERT_TRUE(session_lifecycle::replace_workspace_session_with_source(
        p.sessions, "w", second, "settings", p.pool.get(), RuntimeShutdownSource::settings_restart));
  }
  EXPECT_EQ(p.installed(), second);
  EXPECT_TRUE(Pool::ended(*first));
  EXPECT_TRUE(first->shutdown_requested.load());
  EXPECT_EQ(first->shutdown_source(), RuntimeShutdownSource::settings_restart);
  // The row now describes the second session. The replace count is 1 after two calls because the
  // first call had no predecessor, and the stopping flag is already clear because the old child
  // ended before the call returned.
  auto row = p.pool->snapshot_rows().at(0);
  EXPECT_EQ(row.pid, second->process_id());
  EXPECT_EQ(row.recovery.last_replace_reason, "settings");
  EXPECT_EQ(row.recent_replace_count, 1u);
  EXPECT_FALSE(row.has_stopping_predecessor);
  EXPECT_EQ(row.recovery.last_guard_state, "ready");
  // Still 0 because the first child went on SIGTERM; this is the base for the count of 1 after the
  // stubborn one is stopped.
  EXPECT_EQ(p.pool->diagnostics().force_kill_count, 0u);

  // The stubborn one ignores SIGTERM: forced, and counted.
  ASSERT_TRUE(session_lifecycle::stop_workspace_session_with_source(p.sessions, "w",
                                                                    RuntimeShutdownSource::user_manual_shutdown,
                                                                    p.pool.get()));
  EXPECT_TRUE(Pool::ended(*second));
  EXPECT_FALSE(p.pool->entry("codex", "w"));
  EXPECT_EQ(p.pool->diagnostics().force_kill_count, 1u);
  EXPECT_FALSE(p.installed());

  // Stopping a workspace without a session removes its row and succeeds.
  p.pool->record_starting(testing::workspace("w"), "codex", "s");
  ASSERT_TRUE(session_lifecycle::stop_workspace_session_with_source(p.sessions, "w",
                                                                    RuntimeShutdownSource::user_manual_shutdown,
                                                                    p.pool.get()));
  EXPECT_FALSE(p.pool->entry("codex", "w"));
}

TEST(SessionLifecycle, FirstShutdownSourceWinsAndActiveWorkIsNoted) {
  Pool p;
  auto s = p.session();
  // The session is never put in a map: the row is made by hand, and the terminate call below takes
  // the session directly.
  p.pool->record_ready(*s, "ensure-runtime-ready");
  p.pool->touch_claude_turn_activity(testing::workspace("w"), "x");  // another engine's row stays apart
  s->record_shutdown_source(RuntimeShutdownSource::idle_eviction);
  // The pending turn has to be noted before the terminate call, since it is the work that
  // active_work_at_shutdown reports afterwards.
  p.pool->note_foreground_turn_start_pending(s->entry(), "codex", "t", 60'000);
  ASSERT_TRUE(session_lifecycle::terminate_workspace_session_with_shutdown_source(*s, RuntimeShutdownSource::app_exit,
                                                                                  p.pool.get()));
  // app_exit arrives second and is dropped, so the cause recorded first survives later shutdown
  // calls.
  EXPECT_EQ(s->shutdown_source(), RuntimeShutdownSource::idle_eviction);
  EXPECT_TRUE(s->active_work_at_shutdown.load());
  EXPECT_FALSE(p.pool->entry("codex", "w"));
  EXPECT_TRUE(p.pool->entry("claude", "w"));
}

TEST(SessionLifecycle, ConcurrentReplacementsKeepOneSession) {
  Pool p;
  ASSERT_TRUE(session_lifecycle::replace_workspace_session(p.sessions, "w", p.session(), "start", p.pool.get()));
  std::vector<std::shared_ptr<backend::app_server::WorkspaceSession>> news{p.session(), p.session(), p.session()};
  // Sized before the threads start, so each thread writes its own element and the vector is never
  // resized under them; no lock is needed.
  std::vector<Status> results(news.size());
  std::vector<std::thread> threads;
  // The index is captured by value because the loop changes it while the threads run. The rest is
  // captured by reference, which holds because the threads are joined before those locals go away.
  for (std::size_t i = 0; i < news.size(); ++i)
    threads.emplace_back([&, i] {
      results[i] = session_lifecycle::replace_workspace_session(p.sessions, "w", news[i], "reconnect", p.pool.get());
    });
  for (auto& t : threads) t.join();
  // Success does not mean that a session is still installed: the three calls all succeed, yet two
  // of the sessions have been ended by now.
  for (const auto& r : results) EXPECT_TRUE(r) << r.error();
  auto kept = p.installed();
  int alive = 0;
  // Which session stays depends on thread scheduling, so the loop compares with the installed one
  // instead of expecting a fixed index.
  for (const auto& s : news) {
    if (s == kept) {
      EXPECT_FALSE(Pool::ended(*s));
    } else {
      EXPECT_TRUE(Pool::ended(*s));
    }
    alive += !Pool::ended(*s);
  }
  EXPECT_EQ(alive, 1);
  EXPECT_EQ(p.pool->entry("codex", "w")->pid, kept->process_id());
  (void)session_lifecycle::stop_workspace_session_with_source(p.sessions, "w", RuntimeShutdownSource::app_exit,
                                                              p.pool.get());
}

TEST(SessionLifecycle, FailedStopRollsBack) {
  Pool p;
  auto old = p.session();
  ASSERT_TRUE(session_lifecycle::replace_workspace_session(p.sessions, "w", old, "start", p.pool.get()));
  auto fresh = p.session();
  // The terminator passed in reports failure without touching the process, so the old child is
  // still running when the rollback puts it back.
  auto result = session_lifecycle::replace_workspace_session_with_terminator(
      p.sessions, "w", fresh, "reconnect", p.pool.get(), [](backend::app_server::WorkspaceSession&) { return Status(Err("stuck")); });
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "failed to stop replaced workspace session for w: stuck");
  EXPECT_EQ(p.installed(), old);
  // Rolling back also ends the newcomer, so a failed replacement leaves one running child, the old
  // one, and the row points at its pid again.
  EXPECT_TRUE(Pool::ended(*fresh));
  auto e = p.pool->entry("codex", "w");
  EXPECT_EQ(e->pid, old->process_id());
  EXPECT_EQ(e->recovery.last_recovery_source, "replacement-rollback");
  // Index 0 is the variant's first alternative, which stands here for leading at once. A gate
  // still held by the failed call would give another index.
  EXPECT_FALSE(p.pool->begin_replacement("codex", "w").index()) << "the leader released the gate";
  (void)session_lifecycle::stop_workspace_session_with_source(p.sessions, "w", RuntimeShutdownSource::app_exit,
                                                              p.pool.get());
}

TEST(SessionLifecycle, ReplacementWaiterGivesUpAfterItsWait) {
  // The override must outlive the replace call below; it cuts the wait to 30 ms so that the test
  // reaches the timeout quickly.
  core::ScopedTimeoutOverride wait("runtime.replacement_wait", std::chrono::milliseconds(30));
  Pool p;
  // The test takes the gate itself and keeps the token, which turns the replace call below into a
  // waiter that cannot succeed.
  auto leader = p.pool->begin_replacement("codex", "w");
  ASSERT_TRUE(std::holds_alternative<RuntimeReplacementToken>(leader));
  auto mine = p.session();
  auto result = session_lifecycle::replace_workspace_session(p.sessions, "w", mine, "reconnect", p.pool.get());
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "timed out waiting for the runtime replacement of workspace w");
  // A waiter that gives up ends the session it was handed and installs nothing, so no child is
  // left running outside the map.
  EXPECT_TRUE(Pool::ended(*mine));
  EXPECT_FALSE(p.installed());
  p.pool->finish_replacement(std::get<RuntimeReplacementToken>(leader));
}

TEST(SessionLifecycle, CloseRuntimeNormalisesTheEngine) {
  Pool p;
  auto s = p.session();
  ASSERT_TRUE(session_lifecycle::replace_workspace_session(p.sessions, "w", s, "start", p.pool.get()));
  p.pool->touch_claude_turn_activity(testing::workspace("w"), "claude-turn");
  // The capital letter and the trailing space must not matter: the name still reaches the row
  // stored under "claude". Codex and Claude share workspace "w" here, so a close that ignored the
  // engine would end the Codex child.
  ASSERT_TRUE(session_lifecycle::close_runtime("Claude ", "w", RuntimeShutdownSource::user_manual_shutdown, p.sessions,
                                               p.pool.get(), nullptr));
  EXPECT_FALSE(p.pool->entry("claude", "w"));
  EXPECT_FALSE(Pool::ended(*s)) << "the Codex session is not the Claude runtime";
  ASSERT_TRUE(session_lifecycle::close_runtime("", "w", RuntimeShutdownSource::user_manual_shutdown, p.sessions,
                                               p.pool.get(), nullptr));
  EXPECT_TRUE(Pool::ended(*s));
  EXPECT_EQ(s->shutdown_source(), RuntimeShutdownSource::user_manual_shutdown);
}

}  // namespace
}  // namespace tolvex::runtime
