/*
 * Checks that stopping a turn also ends the processes behind it, be it by an interrupt or by the
 * sweep of a later start. Each test scripts a reply that holds the turn open, waits for a sign
 * that the work is under way, and notes pids or identities while the processes live, as a dead one
 * can no longer be asked. Then it stops the turn and looks for them again.
 */
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "core/process.h"
#include "engine/claude/claude_fixture.h"
#include "runtime/ledger.h"
#include "runtime/runtime_manager.h"
#include "support/process_state.h"
#include "support/temp_dir.h"
#include "support/waits.h"

namespace tolvex::engine::claude::testing {
namespace {

// The system may give a pid to a new process, so the start time must match too. If pid 500 was
// recorded at tick 9000, a pid 500 started at tick 9500 counts as gone.
bool same_process_alive(const process::ProcessIdentity& p) {
  auto now = process::read_process_identity(p.pid);
  return now && now->start_ticks == p.start_ticks;
}

// A killed group's last members (the CLI's own children, reparented) are
// reaped by init a moment after the CLI itself.
bool group_gone(pid_t group) {
  // Signal 0 delivers nothing and just tests for a receiver; the negative number addresses the
  // whole group. ESRCH means no member is left, while EPERM would mean that one still exists.
  return eventually([&] { return ::kill(-group, 0) == -1 && errno == ESRCH; });
}

pid_t pid_in(const std::filesystem::path& pidfile) {
  pid_t pid = 0;
  (void)eventually([&] {
    // Opened afresh on each try, since the file may be absent or still empty. If no number comes
    // in time the result is 0, which callers must check.
    std::ifstream in(pidfile);
    return static_cast<bool>(in >> pid) && pid > 0;
  });
  return pid;
}

void expect_one_stop(ClaudeEngineTest& t, const std::vector<ClaudeTurnEvent>& list) {
  auto errors = t.all_of<ev::TurnError>(list);
  // Exactly one: none would mean an unreported stop, two a stop reported twice.
  EXPECT_EQ(std::ranges::count_if(errors, [](const auto& e) { return e.error == "Session stopped."; }), 1)
      << t.describe(list);
}

TEST_F(ClaudeEngineTest, InterruptDuringAHeldStream) {
  model.enqueue(ModelReply::say({"never", "shown"}).slow(120s));
  auto turn = start_turn(params("hold on"), "turn-i");
  // Once the request has reached the model, the CLI is up and in the middle of the turn.
  ASSERT_TRUE(model.wait_for_model_requests(1, tolvex::testing::hang_deadline()));
  std::vector<pid_t> pids;
  // The assignment inside the condition leaves the list in `pids` for the group check after the
  // stop.
  ASSERT_TRUE(eventually([&] { return !(pids = session->active_process_ids()).empty(); }));
  ASSERT_TRUE(session->interrupt_turn("turn-i"));
  auto result = turn.get();
  drain();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Session stopped.");
  expect_one_stop(*this, seen);
  EXPECT_TRUE(group_gone(pids[0]));

  // The stop belonged to that turn: the next one runs normally.
  auto next = session->send_message(params("again"), "turn-i");
  // Reuses the id "turn-i", so a stop remembered by id would show here.
  ASSERT_TRUE(next) << next.error();
}

TEST_F(ClaudeEngineTest, InterruptDuringALongBashCommandEndsItsWholeTree) {
  // The CLI refuses plain long sleeps; a program that waits is fine.
  model.enqueue(ModelReply::command("python3 -c 'import time; time.sleep(300)'"));
  // Access mode "default" blocks a python3 command, as the approval tests show, so this turn asks
  // for full access.
  auto turn = start_turn(params("run it", "full-access"), "turn-b");
  std::vector<pid_t> pids;
  std::vector<process::ProcessIdentity> below;
  ASSERT_TRUE(eventually([&] {
    pids = session->active_process_ids();
    if (pids.empty()) return false;
    // Rewritten on each try, so it ends as the tree in which a process with sleep(300) in its
    // arguments was found.
    below = process::list_descendants(pids[0]);
    return std::ranges::any_of(below, [](const auto& p) {
      return std::ranges::any_of(p.argv, [](const std::string& a) { return a.find("sleep(300)") != std::string::npos; });
    });
  })) << describe(drain());
  ASSERT_TRUE(session->interrupt());
  auto result = turn.get();
  drain();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Session stopped.");
  expect_one_stop(*this, seen);
  EXPECT_TRUE(group_gone(pids[0]));
  // Checked one by one as well, since a descendant in another group would escape the check above.
  for (const auto& p : below)
    EXPECT_TRUE(eventually([&] { return !same_process_alive(p); })) << p.argv[0];
}

TEST_F(ClaudeEngineTest, InterruptEndsAToolThatLeftTheTreeBySetsid) {
  auto pidfile = setup.work / "left.pid";
  model.enqueue(ModelReply::command(tolvex::testing::leave_a_tool_behind(pidfile)));
  // Holds the turn open after the tool was left behind, so the interrupt meets a CLI that is still
  // running.
  model.enqueue(ModelReply::say({"never", "shown"}).slow(120s));
  auto turn = start_turn(params("run it", "full-access"), "turn-s");
  pid_t left = pid_in(pidfile);
  ASSERT_GT(left, 0) << describe(drain());
  auto recorded = process::read_process_identity(left);
  ASSERT_TRUE(recorded);
  ASSERT_TRUE(session->interrupt());
  auto result = turn.get();
  drain();
  ASSERT_FALSE(result);
  // Asked once, without eventually: the tool must be gone by the time the turn has returned.
  // Having called setsid, it is outside the CLI's group, and a signal to that group does not reach
  // it.
  EXPECT_FALSE(same_process_alive(*recorded)) << "the tool outlived the interrupt";
}

TEST_F(ClaudeEngineTest, TheNextStartsSweepEndsACrashedRunsTreeByItsLedger) {
  // What a run killed with SIGKILL leaves: its ledger row and the CLI's tree.
  auto pidfile = setup.work / "left.pid";
  model.enqueue(ModelReply::command(tolvex::testing::leave_a_tool_behind(pidfile)));
  model.enqueue(ModelReply::say({"never", "shown"}).slow(120s));
  auto turn = start_turn(params("run it", "full-access"), "turn-k");
  pid_t left = pid_in(pidfile);
  ASSERT_GT(left, 0) << describe(drain());
  auto tool = process::read_process_identity(left);
  auto pids = session->active_process_ids();
  ASSERT_TRUE(tool && !pids.empty());
  auto cli = process::read_process_identity(pids[0]);
  ASSERT_TRUE(cli);
  // Pid, start ticks and run marker all come from the live CLI, so the row describes that very
  // process and not merely its number.
  runtime::RuntimePoolRow row;
  row.identity.workspace_id = "ws-1";
  row.identity.engine = "claude";
  row.pid = static_cast<std::uint32_t>(cli->pid);
  row.process_start_ticks = cli->start_ticks;
  row.run_marker = process::process_env_var(cli->pid, process::kRunMarkerVariable);
  ASSERT_TRUE(row.run_marker);
  tolvex::testing::TempDir data;
  auto ledger_path = data.path() / std::string(runtime::ledger::kLedgerFileName);
  ASSERT_TRUE(runtime::ledger::write_json_atomically(ledger_path,
                                                     runtime::ledger::ledger_text({.rows = {row}, .diagnostics = {}})));

  // Plays the next start on the directory that holds the ledger. The session has not been
  // interrupted, so its processes end through the sweep.
  runtime::RuntimeManager next(data.path());
  next.orphan_sweep_on_startup(true);
  // The count is of ledger rows: one row, though both the CLI and its tool must go.
  EXPECT_EQ(next.diagnostics().orphan_entries_cleaned, 1u);
  EXPECT_FALSE(same_process_alive(*tool)) << "the tool outlived the sweep";
  EXPECT_FALSE(same_process_alive(*cli));
  (void)turn.get();
  drain();
}

}  // namespace
}  // namespace tolvex::engine::claude::testing
