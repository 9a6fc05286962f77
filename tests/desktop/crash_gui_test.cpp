// The real tolvex killed with SIGKILL leaves nothing of what it started: its
// window's web processes, and a process its login shell left running when the
// program read the shell's PATH (a grandchild that the parent-death signal
// never reaches), and another that cleared its environment, whether the
// program, the process group of the start (a shell's `kill -9 %1`, which
// holds the supervisor alone) or its supervisor is killed (then a dialog
// says why the program quits), or the
// program and its supervisor at once (then the next start ends what they
// left); and the same of the work a person starts in its window: a git fetch
// held by its remote's slow upload-pack, a real Claude turn whose Bash tool
// runs a long program and leaves another in a session of its own and one
// without an environment, and a terminal whose job ignores the hang-up. Run also against the build users run (TOLVEX_PROGRAM_DIR),
// where a library starts a thread before `main`.

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <csignal>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "app_paths/app_paths.h"
#include "core/env.h"
#include "core/process.h"
#include "real_program.h"
#include "support/agents.h"
#include "support/fake_bin.h"
#include "support/git_repo.h"
#include "support/json_text.h"
#include "support/model_service.h"
#include "support/peers.h"
#include "support/process_state.h"
#include "support/screen_reader.h"
#include "support/temp_dir.h"
#include "support/waits.h"
#include "support/x_windows.h"

namespace tolvex::testing {
namespace {

enum class Killed { Program, Group, Supervisor, ProgramAndSupervisor };
struct KillCase {
  const char* name;
  Killed killed;
};
constexpr KillCase kKillCases[] = {{"the program", Killed::Program},
                                   {"the program's process group", Killed::Group},
                                   {"the supervisor", Killed::Supervisor},
                                   {"the program and its supervisor at once", Killed::ProgramAndSupervisor}};

// Kills what the case names and expects the program and everything in
// `below` (the supervisor added here) gone; `bare` is what keeps no marker
// of the program, which only the next start (`again`, on the same data
// folder) ends once the supervisor was killed with the program.
void kill_and_expect_nothing_left(const KillCase& c, process::Child& child, std::vector<process::ProcessIdentity> below,
                                  pid_t bare, const std::function<process::SpawnOptions()>& again) {
  // The process that was started is the supervisor; the program its child.
  const pid_t program = program_of(child.pid());
  const pid_t supervisor = supervisor_of(program);
  ASSERT_EQ(supervisor, child.pid()) << describe_processes(process::list_descendants(child.pid()));
  std::vector<process::ProcessIdentity> own;
  for (pid_t pid : {supervisor, program})
    if (auto self = process::read_process_identity(pid)) own.push_back(*self);
  if (c.killed == Killed::ProgramAndSupervisor) ASSERT_EQ(::kill(supervisor, SIGKILL), 0);
  // The shell's `kill -9 %1` reaches the group of the process it started,
  // which holds the supervisor alone.
  pid_t target = c.killed == Killed::Group ? -child.pid() : c.killed == Killed::Supervisor ? supervisor : program;
  ASSERT_EQ(::kill(target, SIGKILL), 0);
  if (c.killed == Killed::Supervisor || c.killed == Killed::Group) {
    // Without its supervisor the program ends what it started, says why in
    // the window and ends.
    ScreenReader reader(program);
    EXPECT_TRUE(gtk_init_check(nullptr, nullptr));  // for the screenshot
    EXPECT_TRUE(outliving(below).empty()) << "the program ended what it started before it said so";
    ASSERT_TRUE(reader.wait_for("alert", "Vantiro Code has to quit")) << reader.describe();
    screen_shot("supervisor-gone");
    ASSERT_TRUE(reader.press("push button", "Close")) << reader.describe();
  }
  // The supervisor ends as the program did, or of its own kill.
  auto status = child.wait(hang_deadline());
  ASSERT_TRUE(status) << "the supervisor outlived the kill";
  EXPECT_EQ(status->signal, SIGKILL) << status->describe();
  std::unique_ptr<process::Child> next;
  std::unique_ptr<process::LineReader> next_log;
  std::string log;
  if (c.killed == Killed::ProgramAndSupervisor) {
    // Nothing ended them: the next start on the data folder does.
    ASSERT_TRUE(process::pid_alive(bare));
    auto started = process::Child::spawn(again());
    ASSERT_TRUE(started) << started.error();
    next = std::move(*started);
    next_log = std::make_unique<process::LineReader>(next->take_stderr(), true);
    EXPECT_TRUE(read_until(*next_log, {"[desktop] window main is on screen"}, log)) << log;
  }
  below.insert(below.end(), own.begin(), own.end());
  auto left = outliving(below);
  EXPECT_TRUE(left.empty()) << "left behind:\n" << describe_processes(left) << log;
  if (next) {
    // Its program, which its supervisor outlives to end what it left.
    if (pid_t again_program = program_of(next->pid()); again_program > 0) (void)::kill(again_program, SIGKILL);
    if (!next->wait(hang_deadline())) next->kill();
  }
}

TEST(DesktopCrash, NothingItStartedOutlivesASigkill) {
  for (const auto& c : kKillCases) {
    SCOPED_TRACE(c.name);
    const std::string marker = fmt::format("login-{}-{}", ::getpid(), static_cast<int>(c.killed));
    // A login shell whose profile starts something in the background that
    // ignores the hang-up and keeps none of the shell's output open; it
    // sleeps longer than this test waits for it to be gone.
    FakeBin bin;
    auto shell = bin.add("login-shell", fmt::format("( trap '' HUP; export TOLVEX_TEST_MARKER='{0}'; exec sleep 3600 ) "
                                                    "</dev/null >/dev/null 2>&1 &\n"
                                                    "( exec env -i TOLVEX_TEST_MARKER='{0}-bare' /bin/sleep 3601 ) "
                                                    "</dev/null >/dev/null 2>&1 &\nexec /bin/sh \"$@\"\n",
                                                    marker));
    auto program_options = [&] {
      auto options = real_program();
      (*options.env)["SHELL"] = shell.string();
      with_screen_reader(options, false);
      return options;
    };
    auto child = process::Child::spawn(program_options());
    ASSERT_TRUE(child) << child.error();
    process::LineReader reader((*child)->take_stderr(), true);
    std::string log;
    ASSERT_TRUE(read_until(reader, {"[desktop] window main is on screen"}, log)) << log;
    const pid_t program = program_of((*child)->pid());
    ASSERT_NE(program, 0) << describe_processes(process::list_descendants((*child)->pid()));

    // Everything below the program once the shell's leftovers hang there,
    // known to the supervisor.
    const auto data = *app_paths::app_data_dir();
    std::vector<process::ProcessIdentity> below;
    auto leftover = [&](const std::string& mark) -> pid_t {
      for (const auto& p : below)
        if (p.ppid == program && process::process_env_var(p.pid, "TOLVEX_TEST_MARKER") == mark) return p.pid;
      return 0;
    };
    ASSERT_TRUE(eventually([&] {
      below = process::list_descendants(program);
      return leftover(marker) && leftover(marker + "-bare") && supervisor_recorded(data, leftover(marker + "-bare"));
    })) << describe_processes(below);
    kill_and_expect_nothing_left(c, **child, below, leftover(marker + "-bare"), program_options);
  }
}

// `pkill tolvex` sends SIGTERM to the program and to its supervisor, and a
// launcher's stop to the process it started, the supervisor, alone: either
// way the program quits by its own exit (no dialog that it has to quit), the
// supervisor after it, with status 0, and nothing is left.
TEST(DesktopCrash, ASigtermToTheProgramAndItsSupervisorTogetherQuitsInOrder) {
  for (bool both : {true, false}) {
    SCOPED_TRACE(both ? "the program and its supervisor (pkill)" : "the supervisor alone (the pid that was started)");
    auto child = process::Child::spawn(real_program());
    ASSERT_TRUE(child) << child.error();
    process::LineReader reader((*child)->take_stderr(), true);
    std::string log;
    ASSERT_TRUE(read_until(reader, {"[desktop] window main is on screen"}, log)) << log;
    const pid_t program = program_of((*child)->pid());
    ASSERT_NE(program, 0) << describe_processes(process::list_descendants((*child)->pid()));
    auto below = process::list_descendants(program);
    if (auto self = process::read_process_identity(program)) below.push_back(*self);
    // The supervisor's first (pkill sends in the order of the pids, which
    // wrap around).
    ASSERT_EQ(::kill((*child)->pid(), SIGTERM), 0);
    if (both) ASSERT_EQ(::kill(program, SIGTERM), 0);
    EXPECT_TRUE(read_until(reader, {"[desktop] exiting with status 0"}, log)) << log;
    auto status = (*child)->wait(hang_deadline());
    ASSERT_TRUE(status) << "the program did not end";
    while (auto line = reader.next_line(hang_deadline())) log += *line + "\n";
    EXPECT_TRUE(status->success()) << status->describe() << "\n" << log;
    EXPECT_EQ(log.find("its supervisor ended"), std::string::npos) << log;
    auto left = outliving(below);
    EXPECT_TRUE(left.empty()) << "left behind:\n" << describe_processes(left);
  }
}

bool any_arg_contains(const process::ProcessIdentity& p, std::string_view text) {
  return std::ranges::any_of(p.argv, [&](const std::string& a) { return a.find(text) != std::string::npos; });
}

TEST(DesktopCrash, TheWorkAPersonStartsInTheWindowOutlivesNoSigkill) {
  TOLVEX_REQUIRE_PEER(claude, "claude");
  for (const auto& c : kKillCases) {
    SCOPED_TRACE(c.name);
    TempHome home;
    ModelService model;
    auto setup = claude_setup(home, model, claude);
    env::ScopedOverrides saved;
    std::vector<std::pair<std::string, std::optional<std::string>>> overrides(setup.env.begin(), setup.env.end());
    // Root may skip claude's permission checks only in a sandbox; claude's
    // launcher runs node beside it.
    overrides.emplace_back("IS_SANDBOX", "1");
    overrides.emplace_back("PATH", claude.parent_path().string() + ":" + env::get_or("PATH", "/usr/bin:/bin"));
    env::apply_overrides(overrides);

    // Every sleeper below sleeps an hour, longer than this test waits for it
    // to be gone: only its ending can pass the test. The fetch's remote
    // helper sleeps in a shell before it serves.
    GitRepo work;
    TempDir remote{"tolvex-remote"};
    work.write("a.txt", "one\n");
    work.commit_all("base");
    const auto bare = remote.path() / "origin.git";
    work.must_git({"clone", "-q", "--bare", work.path().string(), bare.string()});
    work.must_git({"remote", "add", "origin", bare.string()});
    work.must_git({"config", "remote.origin.uploadpack", "sh -c 'sleep 3600; git-upload-pack \"$@\"' upload-pack"});
    // The terminals' shell runs a job that ignores its terminal's hang-up.
    FakeBin bin;
    auto terminal_shell = bin.add("terminal-shell", "trap '' HUP\nsleep 3600\nexit 0\n");
    const std::string name = work.path().filename().string();
    const auto data = *app_paths::app_data_dir();
    write_file(data / "workspaces.json",
               json_text(nlohmann::json::array({{{"id", "ws"}, {"name", name}, {"path", work.path().string()}}})));
    write_file(data / "settings.json", json_text(nlohmann::json{{"claudeBin", claude.string()},
                                                                {"defaultEngine", "claude"},
                                                                {"defaultAccessMode", "full-access"},
                                                                {"terminalShellPath", terminal_shell.string()}}));

    // The window's page is read and worked as a screen reader does.
    auto program_options = [] {
      auto options = real_program();
      with_screen_reader(options, false);
      return options;
    };
    auto child = process::Child::spawn(program_options());
    ASSERT_TRUE(child) << child.error();
    process::LineReader log_reader((*child)->take_stderr(), true);
    std::string log;
    ASSERT_TRUE(read_until(log_reader, {"[desktop] window main is on screen"}, log)) << log;
    const pid_t program = program_of((*child)->pid());
    ASSERT_NE(program, 0) << describe_processes(process::list_descendants((*child)->pid()));
    ScreenReader reader(program);

    // The CLI refuses a plain long sleep; a program that waits is fine.
    model.enqueue(ModelReply::command("setsid python3 -c 'import time; time.sleep(3601)' </dev/null >/dev/null 2>&1 & "
                                      "( env -i /usr/bin/python3 -c 'import time; time.sleep(3602)' </dev/null "
                                      ">/dev/null 2>&1 & ); python3 -c 'import time; time.sleep(3600)'"));
    model.enqueue(ModelReply::say({"done"}));
    ASSERT_TRUE(reader.press("push button", name)) << reader.describe();
    ASSERT_TRUE(reader.press("page tab", "Git", "page tab list", name)) << reader.describe();
    ASSERT_TRUE(reader.press("push button", "Fetch")) << reader.describe();
    ASSERT_TRUE(reader.press("page tab", "Terminal", "page tab list", name)) << reader.describe();
    ASSERT_TRUE(reader.press("push button", "New terminal")) << reader.describe();
    ASSERT_TRUE(reader.press("page tab", "Home", "page tab list", name)) << reader.describe();
    ASSERT_TRUE(reader.press("push button", "New conversation")) << reader.describe();
    ASSERT_TRUE(reader.focus("entry", "Message")) << reader.describe();
    for (const char* key : {"r", "u", "n", "space", "i", "t"}) ASSERT_TRUE(press_keys_in_x_window_with_role("main", key));
    ASSERT_TRUE(reader.reads("entry", "Message", "run it")) << reader.describe();
    ASSERT_TRUE(reader.press("push button", "Send")) << reader.describe();

    // Everything below the program once each of the three holds its sleeper
    // a grandchild or deeper, identified before the kill; the one without an
    // environment hangs directly under the program, and its supervisor knows it.
    std::vector<process::ProcessIdentity> below;
    auto deep = [&](std::string_view text) {
      return std::ranges::any_of(below, [&](const auto& p) { return p.ppid != program && any_arg_contains(p, text); });
    };
    auto unmarked = [&]() -> pid_t {
      for (const auto& p : below)
        if (p.ppid == program && any_arg_contains(p, "time.sleep(3602)")) return p.pid;
      return 0;
    };
    ASSERT_TRUE(eventually([&] {
      below = process::list_descendants(program);
      return deep("sleep 3600") && deep("time.sleep(3600)") && deep("time.sleep(3601)") && unmarked() &&
             supervisor_recorded(data, unmarked()) &&
             std::ranges::any_of(below, [](const auto& p) { return p.argv == std::vector<std::string>{"sleep", "3600"}; });
    })) << describe_processes(below) << reader.describe();
    kill_and_expect_nothing_left(c, **child, below, unmarked(), program_options);
  }
}

}  // namespace
}  // namespace tolvex::testing
