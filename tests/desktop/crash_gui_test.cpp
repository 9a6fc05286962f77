// The real tolvex killed with SIGKILL leaves nothing of what it started: its
// window's web processes, and a process its login shell left running when the
// program read the shell's PATH (a grandchild that the parent-death signal
// never reaches), whether the program, its whole process group (a shell's
// `kill -9 %1`) or its supervisor is killed. Run also against the build users
// run (TOLVEX_PROGRAM_DIR), where a library starts a thread before `main`.

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/process.h"
#include "real_program.h"
#include "support/fake_bin.h"
#include "support/process_state.h"
#include "support/waits.h"

namespace tolvex::testing {
namespace {

TEST(DesktopCrash, NothingItStartedOutlivesASigkill) {
  enum class Killed { Program, Group, Supervisor };
  struct Case {
    const char* name;
    Killed killed;
  };
  const Case cases[] = {{"the program", Killed::Program},
                        {"the program's process group", Killed::Group},
                        {"the supervisor", Killed::Supervisor}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string marker = fmt::format("login-{}-{}", ::getpid(), static_cast<int>(c.killed));
    // A login shell whose profile starts something in the background that
    // ignores the hang-up and keeps none of the shell's output open; it
    // sleeps longer than this test waits for it to be gone.
    FakeBin bin;
    auto shell = bin.add("login-shell", fmt::format("( trap '' HUP; export TOLVEX_TEST_MARKER='{}'; exec sleep 3600 ) "
                                                    "</dev/null >/dev/null 2>&1 &\nexec /bin/sh \"$@\"\n",
                                                    marker));
    auto options = real_program();
    (*options.env)["SHELL"] = shell.string();
    auto child = process::Child::spawn(std::move(options));
    ASSERT_TRUE(child) << child.error();
    process::LineReader reader((*child)->take_stderr(), true);
    std::string log;
    ASSERT_TRUE(read_until(reader, {"[desktop] window main is on screen"}, log)) << log;
    const pid_t program = (*child)->pid();
    // Spawned first thing, in a session of its own.
    const pid_t supervisor = supervisor_of(program);
    ASSERT_NE(supervisor, 0) << describe_processes(process::list_descendants(program));

    // Everything below the program once the shell's leftover hangs there.
    std::vector<process::ProcessIdentity> below;
    ASSERT_TRUE(eventually([&] {
      below = process::list_descendants(program);
      return std::ranges::any_of(below, [&](const auto& p) {
        return p.ppid == program && process::process_env_var(p.pid, "TOLVEX_TEST_MARKER") == marker;
      });
    })) << describe_processes(below);
    // The supervisor too, once its work is done.
    if (auto self = process::read_process_identity(supervisor)) below.push_back(*self);

    pid_t target = c.killed == Killed::Program ? program : c.killed == Killed::Group ? -program : supervisor;
    ASSERT_EQ(::kill(target, SIGKILL), 0);
    auto status = (*child)->wait(hang_deadline());
    ASSERT_TRUE(status) << "the program outlived the kill";
    // Without its supervisor the program ends what it started and ends.
    if (c.killed == Killed::Supervisor)
      EXPECT_EQ(status->code, 1) << status->describe();
    else
      EXPECT_EQ(status->signal, SIGKILL) << status->describe();
    auto left = outliving(below);
    EXPECT_TRUE(left.empty()) << "left behind:\n" << describe_processes(left);
  }
}

}  // namespace
}  // namespace tolvex::testing
