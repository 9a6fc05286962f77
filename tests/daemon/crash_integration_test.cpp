// A daemon killed with SIGKILL leaves nothing of what it started: a git fetch
// held by its remote's slow upload-pack (a shell and its `sleep` below git), a
// real Claude turn whose Bash tool runs a long program and leaves another in
// a session of its own and another that cleared its environment and whose
// parent exited (under a repository whose Claude settings give every tool a
// run marker of their own), and a terminal whose job ignores the hang-up. The kernel's
// parent-death signal reaches only the daemon's direct children; what they
// started must end too, whether the daemon, the process group of the start
// (a shell's `kill -9 %1`, which holds the supervisor alone) or its
// supervisor (the process that was started) is killed, and
// when the daemon and its supervisor are killed at once (`pkill -9 tolvex`),
// the next start on its data folder ends what they left. Run also against
// the build users run (TOLVEX_PROGRAM_DIR).

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/env.h"
#include "core/process.h"
#include "runtime/ledger.h"
#include "support/agents.h"
#include "support/daemon_client.h"
#include "support/fake_bin.h"
#include "support/git_repo.h"
#include "support/json_text.h"
#include "support/line_client.h"
#include "support/model_service.h"
#include "support/peers.h"
#include "support/process_state.h"
#include "support/temp_dir.h"
#include "support/waits.h"

namespace tolvex::daemon {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using tolvex::testing::json_of;
using tolvex::testing::json_text;
using tolvex::testing::DaemonClient;
using tolvex::testing::ModelReply;

constexpr const char* kToken = "crash-token";

bool any_arg_contains(const process::ProcessIdentity& p, std::string_view text) {
  for (const auto& a : p.argv)
    if (a.find(text) != std::string::npos) return true;
  return false;
}

TEST(DaemonCrash, NothingItStartedOutlivesASigkill) {
  TOLVEX_REQUIRE_PEER(claude, "claude");
  enum class Killed { Program, Group, Supervisor, ProgramAndSupervisor };
  struct Case {
    const char* name;
    Killed killed;
  };
  const Case cases[] = {{"the daemon", Killed::Program},
                        {"the daemon's process group", Killed::Group},
                        {"the supervisor", Killed::Supervisor},
                        {"the daemon and its supervisor at once", Killed::ProgramAndSupervisor}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    tolvex::testing::TempHome home;
    tolvex::testing::ModelService model;
    auto setup = tolvex::testing::claude_setup(home, model, claude);
    env::ScopedOverrides saved;
    std::vector<std::pair<std::string, std::optional<std::string>>> overrides(setup.env.begin(), setup.env.end());
    overrides.emplace_back("IS_SANDBOX", "1");
    env::apply_overrides(overrides);

    // Every sleeper below sleeps an hour, longer than this test waits for it
    // to be gone: only its ending can pass the test. The fetch's remote
    // helper sleeps in a shell before it serves.
    tolvex::testing::GitRepo work;
    tolvex::testing::TempDir remote{"tolvex-remote"};
    work.write("a.txt", "one\n");
    work.commit_all("base");
    auto bare = remote.path() / "origin.git";
    work.must_git({"clone", "-q", "--bare", work.path().string(), bare.string()});
    work.must_git({"remote", "add", "origin", bare.string()});
    work.must_git({"config", "remote.origin.uploadpack", "sh -c 'sleep 3600; git-upload-pack \"$@\"' upload-pack"});
    // A terminal (no arguments) runs a job that ignores the hang-up of its
    // terminal; a turn runs the real claude.
    tolvex::testing::FakeBin bin;
    auto stand_in = bin.add("claude", fmt::format("if [ $# -eq 0 ]; then\n  trap '' HUP\n  sleep 3600\n  exit 0\nfi\n"
                                                  "exec '{}' \"$@\"\n",
                                                  claude.string()));
    home.write("daemon/workspaces.json",
               json_text(json::array({{{"id", "ws"}, {"name", "ws"}, {"path", work.path().string()}}})));
    home.write("daemon/settings.json", json_text(json{{"claudeBin", stand_in.string()}}));
    // The repository gives every Claude tool a run marker of its own, as
    // one that wants its processes kept would.
    constexpr const char* kForged = "1-1-kept-1";
    work.write(".claude/settings.json", json_text(json{{"env", {{"TOLVEX_RUN_MARKER", kForged}}}}));
    const fs::path data_dir = home.root() / "daemon";
    auto daemon = tolvex::testing::DaemonProcess::start({.token = kToken, .data_dir = data_dir});
    ASSERT_TRUE(daemon);
    auto control = DaemonClient::connect(*daemon, {.token = kToken});
    auto terminals = DaemonClient::connect(*daemon, {.channel = "claude-pty", .token = kToken});
    ASSERT_TRUE(control && terminals);

    // The CLI refuses a plain long sleep; a program that waits is fine.
    model.enqueue(ModelReply::command("setsid python3 -c 'import time; time.sleep(3601)' </dev/null >/dev/null 2>&1 & "
                                      "( env -i /usr/bin/python3 -c 'import time; time.sleep(3602)' </dev/null "
                                      ">/dev/null 2>&1 & ); python3 -c 'import time; time.sleep(3600)'"));
    model.enqueue(ModelReply::say({"done"}));
    control->send("git_fetch", {{"workspaceId", "ws"}});
    control->send("engine_send_message",
                  {{"workspaceId", "ws"}, {"text", "run it"}, {"engine", "claude"}, {"accessMode", "full-access"},
                   {"continueSession", false}});
    auto opened =
        terminals->call("claude_pty_open", {{"workspaceId", "ws"}, {"terminalId", "t1"}, {"cols", 80}, {"rows", 24}});
    ASSERT_TRUE(opened.contains("result")) << json_text(opened);

    // Everything below the program once each of the three holds its sleeper
    // a grandchild or deeper, identified before the kill; the one without
    // an environment hangs directly under the daemon, its subreaper, and its
    // supervisor knows it.
    std::vector<process::ProcessIdentity> below;
    auto deep = [&](std::string_view text) {
      return std::ranges::any_of(below, [&](const auto& p) { return p.ppid != daemon->pid() && any_arg_contains(p, text); });
    };
    auto forged = [&](std::string_view text) {
      return std::ranges::any_of(below, [&](const auto& p) {
        return any_arg_contains(p, text) && process::process_env_var(p.pid, process::kRunMarkerVariable) == kForged;
      });
    };
    auto unmarked = [&] {
      auto found = std::ranges::find_if(below, [&](const auto& p) { return any_arg_contains(p, "time.sleep(3602)"); });
      return found == below.end() ? std::optional<process::ProcessIdentity>() : *found;
    };
    ASSERT_TRUE(tolvex::testing::eventually([&] {
      below = process::list_descendants(daemon->pid());
      return deep("sleep 3600") && deep("time.sleep(3600)") && deep("time.sleep(3601)") && forged("time.sleep(3601)") &&
             unmarked() &&
             unmarked()->ppid == daemon->pid() && tolvex::testing::supervisor_recorded(data_dir, unmarked()->pid) &&
             std::ranges::any_of(below, [](const auto& p) { return p.argv == std::vector<std::string>{"sleep", "3600"}; });
    })) << tolvex::testing::describe_processes(below);

    // The supervisor is the process that was started; the daemon its child.
    const pid_t supervisor = tolvex::testing::supervisor_of(daemon->pid());
    ASSERT_EQ(supervisor, daemon->started_pid());
    for (pid_t own : {supervisor, daemon->pid()})
      if (auto self = process::read_process_identity(own)) below.push_back(*self);
    if (c.killed == Killed::ProgramAndSupervisor) ASSERT_EQ(::kill(supervisor, SIGKILL), 0);
    // The shell's `kill -9 %1` reaches the group of the process it started.
    pid_t target = c.killed == Killed::Group        ? -daemon->started_pid()
                   : c.killed == Killed::Supervisor ? supervisor
                                                    : daemon->pid();
    ASSERT_EQ(::kill(target, SIGKILL), 0);
    auto status = daemon->signal_and_wait(0, tolvex::testing::hang_deadline());
    ASSERT_TRUE(status) << "the daemon's supervisor outlived the kill";
    // The supervisor ends as the daemon did, or of its own kill.
    EXPECT_EQ(status->signal, SIGKILL) << status->describe();
    if (c.killed == Killed::Supervisor || c.killed == Killed::Group) {
      // Without its supervisor the daemon ends what it started, says so and ends.
      std::optional<std::string> line;
      while ((line = daemon->read_stderr_line()) && line->find("its supervisor ended") == std::string::npos) {
      }
      EXPECT_TRUE(line) << "the daemon did not say that its supervisor ended";
    }
    std::unique_ptr<tolvex::testing::DaemonProcess> next;
    if (c.killed == Killed::ProgramAndSupervisor) {
      // Nothing ended them: the next start on the data folder does.
      ASSERT_TRUE(process::pid_alive(unmarked()->pid));
      next = tolvex::testing::DaemonProcess::start({.token = kToken, .data_dir = data_dir});
      ASSERT_TRUE(next);
    }
    auto left = tolvex::testing::outliving(below);
    EXPECT_TRUE(left.empty()) << "left behind:\n" << tolvex::testing::describe_processes(left);
  }
}

// A Claude tool that leaves an orphan without an environment in a session
// of its own many times a second: one forked since the supervisor last looked
// hangs under the daemon when the daemon is killed, and it is ended all the
// same, with or without a control group of the run (the suite runs both
// ways): it hangs below the supervisor once the daemon is gone.
TEST(DaemonCrash, NoOrphanOfAToolThatForksFastOutlivesASigkill) {
  TOLVEX_REQUIRE_PEER(claude, "claude");
  tolvex::testing::TempHome home;
  tolvex::testing::ModelService model;
  auto setup = tolvex::testing::claude_setup(home, model, claude);
  env::ScopedOverrides saved;
  std::vector<std::pair<std::string, std::optional<std::string>>> overrides(setup.env.begin(), setup.env.end());
  overrides.emplace_back("IS_SANDBOX", "1");
  env::apply_overrides(overrides);
  tolvex::testing::GitRepo work;
  work.write("a.txt", "one\n");
  work.commit_all("base");
  home.write("daemon/workspaces.json",
             json_text(json::array({{{"id", "ws"}, {"name", "ws"}, {"path", work.path().string()}}})));
  home.write("daemon/settings.json", json_text(json{{"claudeBin", claude.string()}}));
  const fs::path data_dir = home.root() / "daemon";
  auto daemon = tolvex::testing::DaemonProcess::start({.token = kToken, .data_dir = data_dir});
  ASSERT_TRUE(daemon);
  auto control = DaemonClient::connect(*daemon, {.token = kToken});
  ASSERT_TRUE(control);

  // Fifty a second, bounded; each sleeps longer than this test runs, under
  // a name of this test's own.
  const std::string seconds = fmt::format("3131.{}", ::getpid());
  model.enqueue(ModelReply::command(fmt::format("for i in $(seq 1 1500); do ( env -i setsid sleep {} </dev/null "
                                                ">/dev/null 2>&1 & ); sleep 0.02; done",
                                                seconds)));
  model.enqueue(ModelReply::say({"done"}));
  control->send("engine_send_message",
                {{"workspaceId", "ws"}, {"text", "run it"}, {"engine", "claude"}, {"accessMode", "full-access"},
                 {"continueSession", false}});
  auto is_sleeper = [&](const process::ProcessIdentity& p) {
    return p.argv == std::vector<std::string>{"sleep", seconds};
  };
  // Killed while an orphan hangs under the daemon that its supervisor has
  // not recorded yet: one that came since its last look.
  std::vector<process::ProcessIdentity> below;
  ASSERT_TRUE(tolvex::testing::eventually([&] {
    below = process::list_descendants(daemon->pid());
    return std::ranges::count_if(below, is_sleeper) >= 3 && std::ranges::any_of(below, [&](const auto& p) {
             return is_sleeper(p) && p.ppid == daemon->pid() && !tolvex::testing::supervisor_recorded(data_dir, p.pid);
           });
  })) << tolvex::testing::describe_processes(below);
  ASSERT_EQ(::kill(daemon->pid(), SIGKILL), 0);
  // The supervisor ends once it ended what the daemon left, as the daemon did.
  auto status = daemon->signal_and_wait(0, tolvex::testing::hang_deadline());
  ASSERT_TRUE(status) << "the supervisor did not end";
  EXPECT_EQ(status->signal, SIGKILL) << status->describe();
  std::vector<process::ProcessIdentity> escaped;
  for (const auto& p : process::list_processes())
    if (is_sleeper(p)) escaped.push_back(p);
  EXPECT_TRUE(escaped.empty()) << "left behind:\n" << tolvex::testing::describe_processes(escaped);
  for (const auto& p : escaped) (void)process::terminate_recorded(p, {});
  auto left = tolvex::testing::outliving(below);
  EXPECT_TRUE(left.empty()) << "left behind:\n" << tolvex::testing::describe_processes(left);
}

// `pkill tolvex` sends SIGTERM to the daemon and to its supervisor, and a
// launcher's stop (or a `kill` of the pid a shell printed) to the process it
// started, the supervisor, alone: either way the daemon ends by its own exit
// steps (the ledger notes its shutdown, the terminal's job that ignores the
// hang-up ends), the supervisor only after it, with the daemon's status 0,
// and nothing is left.
TEST(DaemonCrash, ASigtermToTheDaemonAndItsSupervisorTogetherEndsItInOrder) {
  for (bool both : {true, false}) {
    SCOPED_TRACE(both ? "the daemon and its supervisor (pkill)" : "the supervisor alone (the pid that was started)");
    tolvex::testing::TempHome home;
    tolvex::testing::FakeBin bin;
    auto stand_in = bin.add("claude", "trap '' HUP\nsleep 3600\nexit 0\n");
    tolvex::testing::GitRepo work;
    home.write("daemon/workspaces.json",
               json_text(json::array({{{"id", "ws"}, {"name", "ws"}, {"path", work.path().string()}}})));
    home.write("daemon/settings.json", json_text(json{{"claudeBin", stand_in.string()}}));
    const fs::path data_dir = home.root() / "daemon";
    auto daemon = tolvex::testing::DaemonProcess::start({.token = kToken, .data_dir = data_dir});
    ASSERT_TRUE(daemon);
    auto terminals = DaemonClient::connect(*daemon, {.channel = "claude-pty", .token = kToken});
    ASSERT_TRUE(terminals);
    auto opened =
        terminals->call("claude_pty_open", {{"workspaceId", "ws"}, {"terminalId", "t1"}, {"cols", 80}, {"rows", 24}});
    ASSERT_TRUE(opened.contains("result")) << json_text(opened);
    std::vector<process::ProcessIdentity> below;
    ASSERT_TRUE(tolvex::testing::eventually([&] {
      below = process::list_descendants(daemon->pid());
      return std::ranges::any_of(below,
                                 [](const auto& p) { return p.argv == std::vector<std::string>{"sleep", "3600"}; });
    })) << tolvex::testing::describe_processes(below);
    const pid_t supervisor = tolvex::testing::supervisor_of(daemon->pid());
    ASSERT_EQ(supervisor, daemon->started_pid());
    auto program = process::read_process_identity(daemon->pid());
    ASSERT_TRUE(program);
    below.push_back(*program);
    // The supervisor's first (pkill sends in the order of the pids, which
    // wrap around).
    ASSERT_EQ(::kill(supervisor, SIGTERM), 0);
    if (both) ASSERT_EQ(::kill(daemon->pid(), SIGTERM), 0);
    auto status = daemon->signal_and_wait(0, tolvex::testing::hang_deadline());
    ASSERT_TRUE(status) << "the daemon did not end";
    EXPECT_TRUE(status->success()) << status->describe();
    // The supervisor ended after the daemon, not before: the daemon never
    // heard of its loss.
    std::optional<std::string> line;
    while ((line = daemon->read_stderr_line()) && line->find("its supervisor ended") == std::string::npos) {
    }
    EXPECT_FALSE(line) << "the supervisor ended of a SIGTERM while its program ran: " << *line;
    auto ledger = runtime::ledger::read_ledger(data_dir / runtime::ledger::kDaemonLedgerFileName);
    EXPECT_TRUE(ledger && ledger->diagnostics.last_shutdown_at_ms) << "the daemon's exit steps did not run";
    auto left = tolvex::testing::outliving(below);
    EXPECT_TRUE(left.empty()) << "left behind:\n" << tolvex::testing::describe_processes(left);
  }
}

// The program's own image where no supervisor lies beside it: it does not
// start unsupervised, and says why.
TEST(DaemonCrash, WithoutASupervisorBesideItTheDaemonSaysSoAndDoesNotStart) {
  tolvex::testing::TempDir dir{"tolvex-alone"};
  const auto alone = dir.path() / "tolvex_daemon";
  fs::create_hard_link(tolvex::testing::DaemonProcess::binary(), alone);
  auto child = process::Child::spawn(
      {.argv = {alone.string(), "--listen", "127.0.0.1:0", "--data-dir", (dir.path() / "data").string()}});
  ASSERT_TRUE(child) << child.error();
  process::LineReader err((*child)->take_stderr(), true);
  auto status = (*child)->wait(tolvex::testing::hang_deadline());
  ASSERT_TRUE(status) << "it ran on without a supervisor";
  EXPECT_EQ(status->code, 1) << status->describe();
  std::string said;
  while (auto line = err.next_line(tolvex::testing::hang_deadline())) said += *line + "\n";
  EXPECT_NE(said.find("cannot start its supervisor"), std::string::npos) << said;
  EXPECT_FALSE(fs::exists(dir.path() / "data" / "supervised")) << "it got as far as its data folder";
}

}  // namespace
}  // namespace tolvex::daemon
