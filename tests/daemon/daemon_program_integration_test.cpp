// The daemon program's life: SIGTERM runs the exit steps (the managed runtimes
// ended, the ledger written).
//
// The runtime cases run the daemon program in a helper process (this test
// program started again with a helper test), so a real signal reaches it.

#include <gtest/gtest.h>

#include <csignal>
#include <variant>

#include "bin/tolvex_daemon/server/daemon_config.h"
#include "bin/tolvex_daemon/server/daemon_program.h"
#include "bin/tolvex_daemon/server/daemon_state.h"
#include "bin/tolvex_daemon/server/rpc_server.h"
#include "core/env.h"
#include "core/process.h"
#include "engine/manager.h"
#include "program/steps.h"
#include "runtime/ledger.h"
#include "runtime/pool_fixture.h"
#include "runtime/reconcile.h"
#include "runtime/runtime_manager.h"
#include "state/app_state.h"
#include "support/line_client.h"
#include "support/temp_dir.h"
#include "support/waits.h"

namespace tolvex::daemon {
namespace {

namespace fs = std::filesystem;

// The exit steps' own limit, plus the start of a process under a loaded machine.
core::Deadline exit_deadline() { return core::Deadline::after(program::kExitCleanupTimeout.get() * 5); }

std::optional<runtime::PersistedRuntimeLedger> ledger_in(const fs::path& dir) {
  auto read = runtime::ledger::read_ledger(dir / runtime::ledger::kDaemonLedgerFileName);
  if (!read) return std::nullopt;
  return *read;
}

TEST(DaemonProgram, TheRealDaemonRunsItsExitStepsOnSigterm) {
  testing::TempDir dir;
  auto daemon = testing::DaemonProcess::start({.data_dir = dir.path()});
  ASSERT_TRUE(daemon);
  auto before = ledger_in(dir.path());
  EXPECT_FALSE(before && before->diagnostics.last_shutdown_at_ms) << "no shutdown noted yet";
  auto status = daemon->signal_and_wait(SIGTERM, exit_deadline());
  ASSERT_TRUE(status) << "the daemon did not end after SIGTERM";
  EXPECT_TRUE(status->success()) << status->describe();
  auto after = ledger_in(dir.path());
  ASSERT_TRUE(after) << "the ledger is on disk";
  EXPECT_TRUE(after->diagnostics.last_shutdown_at_ms) << "the managed runtimes' clean-up ran";
}

// Runs this program again as a daemon program with one pooled runtime; it
// prints "ready <pid of the runtime>" and serves until a signal.
struct Helper {
  std::unique_ptr<process::Child> child;
  pid_t runtime_pid = 0;

  Helper(const std::string& mode, const fs::path& dir) {
    auto env = env::snapshot();
    env["TOLVEX_DAEMON_HELPER"] = mode;
    env["TOLVEX_DAEMON_HELPER_DIR"] = dir.string();
    auto spawned = process::Child::spawn({.argv = {fs::read_symlink("/proc/self/exe").string(),
                                                   "--gtest_also_run_disabled_tests",
                                                   "--gtest_filter=DaemonProgramHelper.DISABLED_Run"},
                                          .env = std::move(env),
                                          .stderr_mode = process::Stdio::Null});
    EXPECT_TRUE(spawned);
    if (!spawned) return;
    child = std::move(*spawned);
    process::LineReader out(child->take_stdout());
    while (auto line = out.next_line(tolvex::testing::hang_deadline())) {
      if (line->starts_with("ready ")) {
        runtime_pid = std::stoi(line->substr(6));
        break;
      }
    }
    EXPECT_NE(runtime_pid, 0) << "the helper did not get ready";
  }
  std::optional<process::ExitStatus> stop() {
    ::kill(child->pid(), SIGTERM);
    return child->wait(exit_deadline());
  }
};

bool gone(pid_t pid) { return !process::read_process_identity(pid); }

TEST(DaemonProgram, SigtermEndsTheManagedRuntimesAndWritesTheLedger) {
  testing::TempDir dir;
  Helper helper("serve", dir.path());
  ASSERT_NE(helper.runtime_pid, 0);
  EXPECT_FALSE(gone(helper.runtime_pid));
  auto status = helper.stop();
  ASSERT_TRUE(status);
  EXPECT_TRUE(status->success()) << status->describe();
  // Killed with the daemon, the child is reaped by whoever inherits it, a moment later.
  EXPECT_TRUE(runtime::testing::wait_until([&] { return gone(helper.runtime_pid); }))
      << "the runtime's child ended with the daemon";
  auto ledger = ledger_in(dir.path());
  ASSERT_TRUE(ledger);
  EXPECT_TRUE(ledger->rows.empty());
  EXPECT_TRUE(ledger->diagnostics.last_shutdown_at_ms);
}

// A saved update gives the web service its port (0: the default) and the
// daemon its active engine, when the default engine names one.
TEST(DaemonProgram, SavedSettingsReachTheWebServiceAndTheActiveEngine) {
  testing::TempDir dir;
  auto steps = program::default_program_steps();
  std::erase_if(steps.start, [](const auto& step) { return step.phase == program::StartPhase::BeforeState; });
  auto daemon = DaemonProgram::create(DaemonConfig{.listen = "127.0.0.1:0", .token = "t", .data_dir = dir.path()},
                                      std::move(steps));
  ASSERT_TRUE(daemon->setup());
  daemon->server().start();
  auto client = tolvex::testing::LineClient::connect(daemon->server().port());
  ASSERT_TRUE(client);
  ASSERT_EQ(client->call(R"({"id":0,"method":"auth","params":"t"})"), R"({"id":0,"result":{"channel":"control","ok":true}})");
  auto& state = *daemon->state();
  struct Case {
    const char* settings;
    std::uint16_t port;
    engine::EngineType active;
  };
  const Case cases[] = {
      {R"({"webServicePort":4100,"defaultEngine":" Gemini "})", 4100, engine::EngineType::Gemini},
      {R"({"webServicePort":0,"defaultEngine":"copilot"})", kDefaultWebServicePort, engine::EngineType::Gemini},
      {R"({"webServicePort":4200,"defaultEngine":"opencode"})", 4200, engine::EngineType::OpenCode},
  };
  int id = 1;
  for (const auto& c : cases) {
    auto answer = client->call(std::string(R"({"id":)") + std::to_string(id++) +
                               R"(,"method":"update_app_settings","params":{"settings":)" + c.settings + "}}");
    ASSERT_TRUE(answer && answer->find(R"("result")") != std::string::npos) << c.settings << " " << answer.value_or("");
    EXPECT_EQ(state.web_service.get().configured_port, c.port) << c.settings;
    EXPECT_EQ(state.app().engine_manager->get_active_engine(), c.active) << c.settings;
  }
}

// The helper run: a daemon program on the folder, one runtime in its pool.
TEST(DaemonProgramHelper, DISABLED_Run) {
  block_exit_signals();
  fs::path dir = env::get_or("TOLVEX_DAEMON_HELPER_DIR", "");
  // Its scripts are written before the program's threads start children.
  runtime::testing::FakeCodex codex;
  auto steps = program::default_program_steps();
  std::erase_if(steps.start, [](const auto& step) { return step.phase == program::StartPhase::BeforeState; });
  auto daemon = DaemonProgram::create(DaemonConfig{.listen = "127.0.0.1:0", .token = "t", .data_dir = dir},
                                      std::move(steps));
  ASSERT_TRUE(daemon->setup());
  auto& app = daemon->state()->app();
  // Started under an acquire lease, as the program's own starts are.
  auto acquired = app.runtime_manager->begin_runtime_acquire_or_retry("codex", "w1", "start", "timed out", false);
  ASSERT_TRUE(acquired && std::holds_alternative<runtime::RuntimeAcquireLease>(*acquired));
  auto session = codex.session("w1", false, app.runtime_manager->now());
  session->attach_runtime_manager(app.runtime_manager);
  app.sessions.with([&](auto& map) { map["w1"] = session; });
  app.runtime_manager->record_ready(*session, "start");
  app.runtime_manager->finish_runtime_acquire(std::get<runtime::RuntimeAcquireLease>(*acquired));
  pid_t pid = session->with_child([](auto& child) { return child ? child->pid() : 0; });
  std::printf("ready %d\n", static_cast<int>(pid));
  std::fflush(stdout);
  EXPECT_EQ(daemon->run(), 0);
}

}  // namespace
}  // namespace tolvex::daemon
