// Loading the daemon's state from its data folder, through the daemon program's
// start-up.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "bin/tolvex_daemon/server/daemon_config.h"
#include "bin/tolvex_daemon/server/daemon_program.h"
#include "bin/tolvex_daemon/server/daemon_state.h"
#include "engine/manager.h"
#include "program/steps.h"
#include "runtime/runtime_manager.h"
#include "support/temp_dir.h"

namespace tolvex::daemon {
namespace {

using tolvex::testing::TempHome;

// Port 0 asks the system for any free port, so programs running at once don't compete for one. The
// port really bound is known only after setup, through listen_address().
DaemonConfig config_for(const std::filesystem::path& dir) {
  return DaemonConfig{.listen = "127.0.0.1:0", .token = "tok", .data_dir = dir};
}

// The program's steps without the login shell (no PATH import in a test).
program::ProgramSteps steps_without_login_shell() {
  auto steps = program::default_program_steps();
  // Only start steps of the BeforeState phase go; the rest stay in order, so a test can still look
  // one up by name and replace it.
  std::erase_if(steps.start, [](const auto& step) { return step.phase == program::StartPhase::BeforeState; });
  return steps;
}

TEST(DaemonState, LoadsSettingsAndWorkspacesFromTheDataFolder) {
  TempHome home;
  auto dir = home.root() / "daemon-data";
  // Both values need correcting on load: " Gemini " has spaces and a capital yet must select the
  // Gemini engine, and port 0 must come out as 3080.
  home.write("daemon-data/settings.json", R"({"defaultEngine":" Gemini ","webServicePort":0})");
  home.write("daemon-data/workspaces.json", R"([{"id":"w1","name":"one","path":"/tmp/one"}])");
  std::vector<std::string> ran;
  auto steps = steps_without_login_shell();
  // Replaced before the steps are moved into the program. The lambda holds `ran` by reference,
  // which works because `ran` is declared before the program and so outlives it.
  steps.find_start("proxy")->run = [&](program::ProgramContext&) -> Status {
    ran.push_back("proxy");
    return Err("[proxy] failed to apply persisted proxy settings: no proxy here");
  };
  auto program = DaemonProgram::create(config_for(dir), std::move(steps));
  // Setup has to succeed even though the proxy step returns an error.
  ASSERT_TRUE(program->setup());
  auto state = program->state();
  EXPECT_EQ(state->data_dir(), dir);
  EXPECT_EQ(state->app().storage_path, dir / "workspaces.json");
  EXPECT_EQ(state->app().settings_path, dir / "settings.json");
  EXPECT_EQ(state->app().engine_manager->get_active_engine(), engine::EngineType::Gemini);
  EXPECT_EQ(state->app().workspaces.get().size(), 1u);
  EXPECT_EQ(state->app().runtime_manager->ledger_path(), dir / runtime::ledger::kDaemonLedgerFileName);
  auto web = state->web_service.get();
  EXPECT_FALSE(web.running);
  EXPECT_EQ(web.configured_port, 3080);
  EXPECT_EQ(web.rpc_endpoint, program->listen_address()) << "the bound address";
  EXPECT_TRUE(web.rpc_endpoint.starts_with("127.0.0.1:") && !web.rpc_endpoint.ends_with(":0")) << web.rpc_endpoint;
  EXPECT_EQ(web.token, "tok");
  // Comparing the whole vector also shows that the step ran exactly once.
  EXPECT_EQ(ran, std::vector<std::string>{"proxy"}) << "the program's steps ran, and a failing one only printed";
}

TEST(DaemonState, UnreadableFilesFallBackToDefaults) {
  TempHome home;
  auto dir = home.root() / "d";
  home.write("d/settings.json", "{not json");
  home.write("d/workspaces.json", "[oops");
  auto program = DaemonProgram::create(config_for(dir), steps_without_login_shell());
  ASSERT_TRUE(program->setup());
  EXPECT_TRUE(program->state()->app().workspaces.get().empty());
  EXPECT_EQ(program->state()->app().engine_manager->get_active_engine(), engine::EngineType::Codex);
  EXPECT_EQ(program->state()->web_service.get().configured_port, 3080);

  // A missing folder too: loading writes nothing into it; the folder is made
  // only to hold the daemon's instance lock (one daemon per data folder) and
  // the records of what its supervisor looks after.
  auto missing = home.root() / "none";
  // The first program is still alive here; the two don't contend for an instance lock because each
  // has its own folder.
  auto empty = DaemonProgram::create(config_for(missing), steps_without_login_shell());
  ASSERT_TRUE(empty->setup());
  EXPECT_TRUE(empty->state()->app().workspaces.get().empty());
  std::vector<std::string> made;
  // directory_iterator throws on a folder that doesn't exist. If none was made, the list stays
  // empty and the check below still passes.
  if (std::filesystem::exists(missing))
    for (const auto& entry : std::filesystem::directory_iterator(missing)) made.push_back(entry.path().filename().string());
  // A subset match accepts neither, either or both names, but a stray settings.json would fail it.
  EXPECT_THAT(made, ::testing::IsSubsetOf({std::string(".instance.lock"), std::string("supervised")}));
}

}  // namespace
}  // namespace tolvex::daemon
