// `codex login` for a workspace through the program's command table, with a
// stand-in `codex` that says what it was given.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <thread>

#include "codex_commands/login.h"
#include "core/deadline.h"
#include "support/fake_bin.h"
#include "support/json_text.h"
#include "support/waits.h"
#include "vendors/program_dispatcher.h"

namespace tolvex::codex_commands {
namespace {

using nlohmann::json;

// Each stream is trimmed, and on success the two are joined by a line feed only when neither is
// blank. On failure stderr alone is reported, stdout stands in when stderr is blank, and with both
// blank a fixed sentence remains. A byte that is not valid UTF-8 becomes the replacement
// character.
TEST(CodexLogin, AnswerFromTheTwoStreams) {
  // 4100 two-byte characters are 8200 bytes. Success output is cut to 4000 characters, here 8000
  // bytes, so a limit counted in bytes would show. The failure case expects the full 8200 bytes
  // back.
  std::string long_text;
  for (int i = 0; i < 4100; ++i) long_text += "é";
  struct Case {
    bool success;
    std::string out, err;
    Result<std::string> answer;
  };
  const Case cases[] = {
      {true, "", "  logged in on stderr \n", "logged in on stderr"},
      {true, " out \n", "\n err ", "out\nerr"},
      {true, "", "", ""},
      {true, long_text, "", long_text.substr(0, 8000)},  // 4000 characters of two bytes
      {false, long_text, "  ", Err("Codex login failed: " + long_text)},
      {false, "out", " why ", Err("Codex login failed: why")},
      {false, " ", "", Err("Codex login failed.")},
      {true, "bad \xff byte", "", "bad \xEF\xBF\xBD byte"},
  };
  for (const auto& c : cases) {
    auto got = login_answer(c.success, c.out, c.err);
    if (c.answer) {
      ASSERT_TRUE(got) << got.error();
      EXPECT_EQ((*got)["output"], *c.answer);
    } else {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error(), c.answer.error());
    }
  }
}

struct LoginBed {
  LoginBed() {
    // Arguments go to stdout and the home to stderr, so a test can tell which stream a text came
    // from. `exec` turns the shell itself into the sleep, leaving no child behind when the process
    // is killed.
    auto codex = bin.add("codex", R"(echo "args: $*"; echo "home: ${CODEX_HOME:-none}" >&2
case "$*" in *slow*) exec sleep 300 ;; *fail*) echo "no network" >&2; exit 3 ;; esac)");
    program = std::make_unique<testing::ProgramDispatcher>(home, [&](testing::ProgramDispatcher::Wiring& wiring) {
      wiring.state->app_settings.with([&](types::AppSettings& s) {
        // These program-wide arguments must give way to a workspace's own, so "--from-settings"
        // does not show up in the outputs checked below.
        s.codex_bin = codex.string();
        s.codex_args = "--from-settings";
      });
      types::WorkspaceEntry main{.id = "main", .name = "main", .path = home.root().string()};
      main.settings.codex_args = "--from-parent";
      main.settings.codex_home = (home.root() / "codex-home").string();
      types::WorkspaceEntry tree{.id = "tree", .name = "tree", .path = home.root().string()};
      tree.kind = types::WorkspaceKind::Worktree;
      tree.parent_id = "main";
      tree.settings.codex_args = "  ";
      types::WorkspaceEntry slow{.id = "slow", .name = "slow", .path = home.root().string()};
      slow.settings.codex_args = "--slow";
      types::WorkspaceEntry failing{.id = "failing", .name = "failing", .path = home.root().string()};
      failing.settings.codex_args = "--fail";
      wiring.state->workspaces.with([&](storage::WorkspaceMap& map) {
        for (auto* e : {&main, &tree, &slow, &failing}) map[e->id] = *e;
      });
    });
  }
  // `home` and `bin` are declared before `program`, so the constructor can use them and the
  // program is destroyed before the directories it works in.
  testing::TempHome home;
  testing::FakeBin bin;
  std::unique_ptr<testing::ProgramDispatcher> program;
};

TEST(CodexLogin, RunsTheWorkspacesCodexWithItsArgumentsAndHome) {
  LoginBed bed;
  // LoginBed only names this directory in the settings of "main"; it has to be created before the
  // login that is expected to use it.
  std::filesystem::create_directories(bed.home.root() / "codex-home");
  auto main = bed.program->call("codex_login", {{"workspaceId", "main"}});
  ASSERT_TRUE(main) << main.error();
  // Stdout comes first and stderr second, whatever order the process wrote them in.
  EXPECT_EQ(main->to_value().value()["output"],
            "args: --from-parent login\nhome: " + (bed.home.root() / "codex-home").string());
  // A worktree whose own arguments are blank takes its parent's.
  auto tree = bed.program->call("codex_login", {{"workspaceId", "tree"}});
  ASSERT_TRUE(tree) << tree.error();
  EXPECT_TRUE(tree->to_value().value()["output"].get<std::string>().starts_with("args: --from-parent login\n"));

  auto failing = bed.program->call("codex_login", {{"workspaceId", "failing"}});
  ASSERT_FALSE(failing);
  // The error starts at the stderr line "home: ", so the "args: " line from stdout has been left
  // out.
  EXPECT_TRUE(failing.error().starts_with("Codex login failed: home: ")) << failing.error();
  EXPECT_TRUE(failing.error().ends_with("\nno network")) << failing.error();
  EXPECT_EQ(bed.program->call("codex_login", {{"workspaceId", "nope"}}).error(), "workspace not found");
}

TEST(CodexLogin, CancelAndTimeOut) {
  LoginBed bed;
  // Cancelling when no login is running is a normal answer, not an error.
  EXPECT_EQ(bed.program->call("codex_login_cancel", {{"workspaceId", "slow"}})->text(), R"({"canceled":false})");

  command_registry::CommandAnswer login = Err("not run");
  // The login call blocks until its process ends, so it needs a thread of its own. `login` is
  // written there and read only after the join.
  std::thread running([&] { login = bed.program->call("codex_login", {{"workspaceId", "slow"}}); });
  // The id is matched as sent: a padded one finds nothing.
  EXPECT_EQ(bed.program->call("codex_login_cancel", {{"workspaceId", " slow "}})->text(), R"({"canceled":false})");
  // A cancel sent before the login has registered answers false, so it is repeated until one takes
  // effect.
  EXPECT_TRUE(testing::eventually([&] {
    return bed.program->call("codex_login_cancel", {{"workspaceId", "slow"}})->text() == R"({"canceled":true})";
  }));
  running.join();
  ASSERT_FALSE(login);
  EXPECT_EQ(login.error(), "Codex login canceled.");

  core::ScopedTimeoutOverride quick("codex_commands.login", std::chrono::milliseconds(300));
  EXPECT_EQ(bed.program->call("codex_login", {{"workspaceId", "slow"}}).error(), "Codex login timed out.");
  // A login that timed out is no longer registered, so there is nothing left to cancel.
  EXPECT_EQ(bed.program->call("codex_login_cancel", {{"workspaceId", "slow"}})->text(), R"({"canceled":false})");
}

}  // namespace
}  // namespace tolvex::codex_commands
