#include "program/steps.h"

#include <gtest/gtest.h>

#include <mutex>

#include "core/env.h"
#include "core/sync.h"
#include "support/temp_dir.h"

namespace tolvex::program {
namespace {

TEST(ExitSteps, RunPhasesInOrderAndAHungStepCannotHoldTheExit) {
  std::vector<std::string> order;
  std::mutex m;
  auto note = [&](std::string s) {
    return [&, s] {
      std::lock_guard l(m);
      order.push_back(s);
    };
  };
  std::vector<ExitStep> steps = {
      {ExitPhase::Terminals, "terminals", note("terminals")},
      {ExitPhase::ManagedRuntimes, "pool", note("pool")},
      {ExitPhase::Sessions, "throws", [] { throw std::runtime_error("boom"); }},
      {ExitPhase::Sessions, "claude", note("claude")},
  };
  EXPECT_TRUE(run_exit_steps(steps, true));
  EXPECT_EQ(order, (std::vector<std::string>{"claude", "pool", "terminals"}));
  order.clear();
  EXPECT_TRUE(run_exit_steps(steps, false));
  EXPECT_EQ(order, (std::vector<std::string>{"claude", "terminals"})) << "runtimes stay when the setting is off";

  // The hung run outlives this call; its steps own what they use.
  auto release = std::make_shared<core::Latch>();
  auto after = std::make_shared<core::Latch>();
  std::vector<ExitStep> hung = {
      {ExitPhase::Sessions, "hangs", [release] { release->wait(); }},
      {ExitPhase::Terminals, "after", [after] { after->notify(); }},
  };
  core::ScopedTimeoutOverride shorter("program.exit_cleanup", std::chrono::milliseconds(200));
  EXPECT_FALSE(run_exit_steps(hung, true));
  release->notify();
  EXPECT_TRUE(after->wait(core::Deadline::after(std::chrono::seconds(5)))) << "the late steps still run";
}

TEST(StartupSteps, RunInOrderAndAFailingStepStopsTheStartup) {
  testing::TempHome home;
  std::vector<std::string> order;
  ProgramSteps steps;
  steps.before_state.push_back({"first", [&] { order.push_back("before"); }});
  steps.state_loading.app_data_dir = [&]() -> Result<std::filesystem::path> {
    order.push_back("load");
    return home.data();
  };
  steps.after_state.push_back({"loop", [&](state::AppState& s) -> Status {
                                 order.push_back("after");
                                 EXPECT_EQ(s.data_dir(), home.data());
                                 return {};
                               }});
  ASSERT_TRUE(run_startup(steps));
  EXPECT_EQ(order, (std::vector<std::string>{"before", "load", "after"}));

  steps.after_state.push_back({"broken", [](state::AppState&) -> Status { return Err("no luck"); }});
  auto failed = run_startup(steps);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "broken: no luck");
}

TEST(StartupSteps, TheProgramsPublishTheActiveAccountsClaudeHome) {
  testing::TempHome home;
  env::remove_override("CLAUDE_HOME");
  auto steps = default_program_steps();
  steps.state_loading.app_data_dir = [&]() -> Result<std::filesystem::path> { return home.data(); };
  ASSERT_TRUE(run_startup(steps));
  auto published = env::get("CLAUDE_HOME");
  ASSERT_TRUE(published);
  EXPECT_TRUE(std::filesystem::is_directory(std::filesystem::path(*published) / "projects"));
}

}  // namespace
}  // namespace tolvex::program
