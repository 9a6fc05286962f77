/*
 * Runs the exit and startup step runners with hand-made step lists and with the program's default
 * ones. A case builds a ProgramContext, hands it with its steps to run_exit_steps or run_startup,
 * and then checks the order the steps noted, the error text, or the state the run left in the
 * context. The exit cases that hang a step on a latch shorten the cleanup timeout first, so the
 * late path is reached quickly. The cases that run the default startup steps first erase some of
 * them by name or by phase, and work under a temporary home.
 */
#include "program/steps.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>

#include "core/env.h"
#include "core/process.h"
#include "core/scheduler.h"
#include "core/sync.h"
#include "engine/manager.h"
#include "runtime/pool_fixture.h"
#include "runtime/reconcile.h"
#include "runtime/runtime_manager.h"
#include "state/app_state.h"
#include "support/temp_dir.h"
#include "support/waits.h"

namespace tolvex::program {
namespace {

// Sets only the kind and the data folder; a case that needs a scheduler or a print_error callback
// adds it to the result before the run.
ProgramContext context_of(ProgramKind kind, const std::filesystem::path& data = {}) {
  ProgramContext context;
  context.kind = kind;
  context.data_dir = data;
  return context;
}

TEST(ExitSteps, RunPhasesInOrderAndAHungStepCannotHoldTheExit) {
  std::vector<std::string> order;
  std::mutex m;
  // The step copies its name but holds order and m by reference, so it must not outlive this test
  // body. The hanging steps further down own their latches for that reason.
  auto note = [&](std::string s) {
    return [&, s](ProgramContext&) {
      std::lock_guard l(m);
      order.push_back(s);
    };
  };
  // Listed out of phase order, so the expected result can only come from the phases. The throwing
  // step stands before "claude" within Sessions: "claude" being noted shows that an exception ends
  // only its own step.
  std::vector<ExitStep> steps = {
      {ExitPhase::Storage, "ledger", note("ledger")},
      {ExitPhase::Children, "children", note("children")},
      {ExitPhase::Terminals, "terminals", note("terminals")},
      {ExitPhase::ManagedRuntimes, "pool", note("pool")},
      {ExitPhase::Sessions, "throws", [](ProgramContext&) { throw std::runtime_error("boom"); }},
      {ExitPhase::Sessions, "claude", note("claude")},
      {ExitPhase::Sessions, "desktop only", note("desktop only"), ProgramKind::Desktop},
  };
  auto daemon = context_of(ProgramKind::Daemon);
  // The result is true although one step threw: a failing step does not count against the run. The
  // daemon skips the step marked for Desktop.
  EXPECT_TRUE(run_exit_steps(steps, daemon, true));
  EXPECT_EQ(order, (std::vector<std::string>{"claude", "pool", "terminals", "children", "ledger"}));
  order.clear();
  EXPECT_TRUE(run_exit_steps(steps, context_of(ProgramKind::Desktop), false));
  EXPECT_EQ(order, (std::vector<std::string>{"claude", "desktop only", "terminals", "children", "ledger"}))
      << "runtimes stay when the setting is off";

  // The hung run outlives this call; its steps own what they use.
  auto release = std::make_shared<core::Latch>();
  // Notified by a step of a later phase than the hung one, so waiting on it proves that the run
  // went on past the hang.
  auto after = std::make_shared<core::Latch>();
  std::vector<ExitStep> hung = {
      {ExitPhase::Sessions, "hangs", [release](ProgramContext&) { release->wait(); }},
      {ExitPhase::Terminals, "after", [after](ProgramContext&) { after->notify(); }},
  };
  core::ScopedTimeoutOverride shorter("program.exit_cleanup", std::chrono::milliseconds(200));
  EXPECT_FALSE(run_exit_steps(hung, daemon, true));
  // This has to come before the wait below, because the Terminals step gets its turn only once the
  // Sessions step has returned.
  release->notify();
  EXPECT_TRUE(after->wait(core::Deadline::after(std::chrono::seconds(5)))) << "the late steps still run";
}

// The file's text, empty when it cannot be read.
std::string text_of(const std::filesystem::path& path) {
  std::ifstream in(path);
  // A stream that failed to open reads as end of file at once, so no separate check is needed.
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A step that hangs before the children's turn still leaves no child behind:
// the child and what it started in its group end when the deadline passes.
TEST(ExitSteps, APassedDeadlineStillEndsTheChildrenAndTheirGroups) {
  testing::TempDir dir;
  auto pid_file = dir / "grandchild";
  // The shell starts a sleep in the background, writes its pid to the file and waits, which gives
  // the child a process of its own. The 600 seconds far exceed the test's waits, so an early end
  // must come from the exit run.
  auto child = process::Child::spawn(
      {.argv = {"/bin/sh", "-c", "sleep 600 & echo $! > '" + pid_file.string() + "'; wait"}});
  ASSERT_TRUE(child) << child.error();
  pid_t grandchild = 0;
  // The shell creates the file before the pid is in it, so empty text counts as 0 and the polling
  // goes on.
  ASSERT_TRUE(testing::eventually([&] {
    auto text = text_of(pid_file);
    grandchild = text.empty() ? 0 : std::atoi(text.c_str());
    return grandchild > 0;
  }));
  auto release = std::make_shared<core::Latch>();
  // The list has no Children step at all, so it is run_exit_steps itself that ends the child after
  // the 200 ms.
  std::vector<ExitStep> hung = {{ExitPhase::Sessions, "hangs", [release](ProgramContext&) { release->wait(); }}};
  core::ScopedTimeoutOverride shorter("program.exit_cleanup", std::chrono::milliseconds(200));
  EXPECT_FALSE(run_exit_steps(hung, context_of(ProgramKind::Daemon), true));
  EXPECT_TRUE((*child)->wait(core::Deadline::after(std::chrono::seconds(10)))) << "the child was left running";
  // Gone, or a zombie nobody has reaped yet.
  auto ended = [&] {
    // The grandchild is not this process's child and cannot be waited for, so /proc is asked. The
    // state letter stands two characters after the last parenthesis: in "812 (sleep) Z 1" that one
    // is at 10 and the Z at 12. Searching from the end matters because a process name may contain
    // parentheses.
    auto stat = text_of("/proc/" + std::to_string(grandchild) + "/stat");
    auto close = stat.rfind(')');
    return stat.empty() || (close != std::string::npos && stat.size() > close + 2 && stat[close + 2] == 'Z');
  };
  EXPECT_TRUE(testing::eventually(ended)) << "its group was left running";
  // Lets the hung step return; it has its own share of the latch, so it does not matter whether
  // the test ends first.
  release->notify();
}

TEST(StartupSteps, RunByPhaseAndAFailingAfterStateStepStopsTheStartup) {
  testing::TempHome home;
  std::vector<std::string> order;
  std::string printed;
  ProgramSteps steps;
  auto note = [&](std::string name, Status result = {}) {
    return [&, name, result](ProgramContext&) -> Status {
      order.push_back(name);
      return result;
    };
  };
  // Listed out of phase order on purpose.
  steps.start.push_back({StartPhase::AfterState, "loop", [&](ProgramContext& p) -> Status {
                           order.push_back("after");
                           EXPECT_EQ(p.state->data_dir(), home.data());
                           return {};
                         }});
  steps.start.push_back({StartPhase::LoadState, "state", [&](ProgramContext& p) -> Status {
                           order.push_back("load");
                           p.state = state::AppState::load(p.data_dir);
                           return {};
                         }});
  steps.start.push_back({StartPhase::LoadState, "reported", note("reported", Err("[area] went wrong"))});
  steps.start.push_back({StartPhase::BeforeState, "first", note("before")});
  steps.start.push_back({StartPhase::BeforeState, "daemon only", note("daemon only"), ProgramKind::Daemon});
  auto context = context_of(ProgramKind::Desktop, home.data());
  context.print_error = [&](std::string_view line) { printed += line; };
  ASSERT_TRUE(run_startup(steps, context));
  EXPECT_EQ(order, (std::vector<std::string>{"before", "load", "reported", "after"}));
  EXPECT_EQ(printed, "[area] went wrong\n") << "a load step's failure is reported and the start goes on";

  // Added to the same list, so the second run passes the reported load failure again before it
  // gets to this step. A new context keeps the first run's state out of it.
  steps.start.push_back({StartPhase::AfterState, "broken", note("broken", Err("no luck"))});
  auto again = context_of(ProgramKind::Desktop, home.data());
  again.print_error = [](std::string_view) {};
  auto failed = run_startup(steps, again);
  ASSERT_FALSE(failed);
  // The step's name is put in front of its message, so the caller can tell which step stopped the
  // startup.
  EXPECT_EQ(failed.error(), "broken: no luck");
}

TEST(StartupSteps, EachProgramLoadsInItsFixedOrder) {
  // A step without "only" belongs to both programs; one with it belongs to that kind alone.
  auto names = [](ProgramKind kind) {
    std::vector<std::string> out;
    for (const auto& step : default_program_steps().start)
      if (step.phase == StartPhase::LoadState && (!step.only || *step.only == kind)) out.push_back(step.name);
    return out;
  };
  EXPECT_EQ(names(ProgramKind::Desktop), (std::vector<std::string>{"data folder", "state", "proxy", "runtime pool",
                                                                   "engine manager", "claude reaper"}));
  EXPECT_EQ(names(ProgramKind::Daemon), (std::vector<std::string>{"state", "proxy", "runtime pool", "engine manager",
                                                                  "active engine", "claude reaper"}));
}

TEST(StartupSteps, TheDesktopPublishesTheActiveAccountsClaudeHome) {
  testing::TempHome home;
  // Drops a value set earlier in this process, so the one read back below comes from this startup.
  env::remove_override("CLAUDE_HOME");
  auto steps = default_program_steps();
  // The remaining BeforeState steps stay in, unlike in the cases below, which drop that whole
  // phase.
  std::erase_if(steps.start, [](const StartStep& step) { return step.name == "login shell PATH"; });
  // Declared before the context that points to it, so it is destroyed after it.
  core::Scheduler scheduler;
  auto context = context_of(ProgramKind::Desktop, home.data());
  context.scheduler = &scheduler;
  ASSERT_TRUE(run_startup(steps, context));
  auto published = env::get("CLAUDE_HOME");
  ASSERT_TRUE(published);
  EXPECT_TRUE(std::filesystem::is_directory(std::filesystem::path(*published) / "projects"));
  ASSERT_TRUE(context.state && context.state->engine_manager);
  EXPECT_EQ(context.state->engine_manager->get_active_engine(), engine::EngineType::Claude);
  context.keep_alive.clear();
}

TEST(StartupSteps, TheDaemonStartsOnItsDefaultEngine) {
  // The engine the settings name, read as a client writes it; Codex otherwise.
  const std::pair<std::string, engine::EngineType> cases[] = {
      {R"({"defaultEngine": " Gemini "})", engine::EngineType::Gemini},
      {R"({"defaultEngine": "GEMINI"})", engine::EngineType::Gemini},
      {R"({"defaultEngine": "copilot"})", engine::EngineType::Codex},
      {R"({"defaultEngine": ""})", engine::EngineType::Codex},
      {"{}", engine::EngineType::Codex},
  };
  for (const auto& [settings, engine] : cases) {
    testing::TempHome home;
    home.write("data/settings.json", settings);
    auto steps = default_program_steps();
    std::erase_if(steps.start, [](const StartStep& step) { return step.phase == StartPhase::BeforeState; });
    // No scheduler is set here: the daemon's startup has to succeed without one.
    auto context = context_of(ProgramKind::Daemon, home.data());
    ASSERT_TRUE(run_startup(steps, context));
    EXPECT_EQ(context.state->engine_manager->get_active_engine(), engine) << settings;
    EXPECT_FALSE(std::filesystem::exists(home.home() / ".tolvex")) << "the daemon prepares no desktop home";
  }
}

// The desktop's reconcile loop keeps the pool within its budget; the daemon
// builds the pool but runs no pass, so its remote clients' idle runtimes stay.
TEST(StartupSteps, OnlyTheDesktopRunsReconcilePasses) {
  for (auto kind : {ProgramKind::Desktop, ProgramKind::Daemon}) {
    SCOPED_TRACE(kind == ProgramKind::Desktop ? "desktop" : "daemon");
    testing::TempHome home;
    // With both budgets at zero a single idle runtime is already too many, so one pass is enough
    // to evict the session made below.
    home.write("data/settings.json", R"({"codexMaxHotRuntimes": 0, "codexMaxWarmRuntimes": 0})");
    auto steps = default_program_steps();
    std::erase_if(steps.start, [](const StartStep& step) { return step.phase == StartPhase::BeforeState; });
    // Time moves only when the test advances it, so nothing comes due before the step below.
    core::ManualClock clock;
    core::Scheduler scheduler(clock);
    auto context = context_of(kind, home.data());
    context.scheduler = &scheduler;
    ASSERT_TRUE(run_startup(steps, context));
    auto& state = *context.state;
    runtime::testing::FakeCodex codex;
    auto session = codex.session("w1", false, state.runtime_manager->now());
    session->attach_runtime_manager(state.runtime_manager);
    state.sessions.with([&](auto& map) { map["w1"] = session; });
    state.runtime_manager->record_ready(*session, "start");
    // A missing child and an exited one both count as not running.
    auto running = [&] { return session->with_child([](auto& child) { return child && !child->exited(); }); };

    clock.advance(runtime::kReconcilePeriod.get());
    auto ran = scheduler.run_due();
    // The pass's tick has left the schedule; the pass puts the next back.
    const auto scheduled = scheduler.task_count();
    if (kind == ProgramKind::Desktop) {
      EXPECT_GE(ran, 1u);
      EXPECT_TRUE(runtime::testing::wait_until([&] { return !running(); })) << "the pass evicts the idle runtime";
      // The pass goes on after the eviction (it reclaims codex processes no
      // session holds: the next case's, spawned outside the program, would
      // be one) until it schedules the next.
      EXPECT_TRUE(runtime::testing::wait_until([&] { return scheduler.task_count() == scheduled + 1; }));
    } else {
      EXPECT_EQ(ran, 0u) << "nothing runs a pass";
      EXPECT_TRUE(running());
      EXPECT_TRUE(state.sessions.get().contains("w1"));
    }
    // Lets go of what the startup kept and of the map's session while this case's scheduler, clock
    // and FakeCodex still exist.
    context.keep_alive.clear();
    state.sessions.with([](auto& map) { map.clear(); });
  }
}

}  // namespace
}  // namespace tolvex::program
