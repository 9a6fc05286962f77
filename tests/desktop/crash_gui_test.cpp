// The real tolvex killed with SIGKILL leaves nothing of what it started: its
// window's web processes, and a process its login shell left running when the
// program read the shell's PATH (a grandchild that the parent-death signal
// never reaches), whether the started process (the program's supervisor) or
// the program itself is killed.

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
  struct Case {
    const char* killed;
    bool started_process;  // the started process (supervisor), else the program
  };
  const Case cases[] = {{"the started process", true}, {"the program", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.killed);
    const std::string marker = fmt::format("login-{}-{}", ::getpid(), c.started_process);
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
    pid_t program = supervised_program((*child)->pid());
    ASSERT_NE(program, 0);

    // Everything below the program once the shell's leftover hangs there.
    std::vector<process::ProcessIdentity> below;
    ASSERT_TRUE(eventually([&] {
      below = process::list_descendants(program);
      return std::ranges::any_of(below, [&](const auto& p) {
        return p.ppid == program && process::process_env_var(p.pid, "TOLVEX_TEST_MARKER") == marker;
      });
    })) << describe_processes(below);
    // The program too, when its supervisor is the one killed (and before the
    // next case starts one on the same data folder).
    if (auto self = process::read_process_identity(program)) below.push_back(*self);

    ASSERT_EQ(::kill(c.started_process ? (*child)->pid() : program, SIGKILL), 0);
    auto status = (*child)->wait(hang_deadline());
    ASSERT_TRUE(status) << "the started process outlived the kill";
    EXPECT_EQ(status->signal, SIGKILL) << status->describe();
    auto left = outliving(below);
    EXPECT_TRUE(left.empty()) << "left behind:\n" << describe_processes(left);
  }
}

}  // namespace
}  // namespace tolvex::testing
