// The ledger across program runs: a writer killed mid-write, the sweep of a
// crashed run's runtimes at the next start, and the desktop's and the
// daemon's pools side by side on one data folder.
//
// "Previous runs" are this test program started again with a helper test and
// killed with SIGKILL, so nothing of theirs gets to clean up.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <thread>

#include "core/env.h"
#include "core/process.h"
#include "runtime/pool_fixture.h"
#include "runtime/process_diagnostics.h"
#include "runtime/runtime_manager.h"
#include "support/line_client.h"
#include "support/temp_dir.h"
#include "support/waits.h"

namespace tolvex::runtime {
namespace {

namespace fs = std::filesystem;
using testing::FakeCodex;

// A variable that is not set reads as an empty string, which the helper takes to mean the default.
std::string helper_env(const char* name) {
  auto value = env::get(name);
  return value ? *value : std::string();
}

// Starts this program as a helper; it prints one line once it is ready.
struct Helper {
  std::unique_ptr<process::Child> child;
  std::string line;

  // Starts with a copy of this run's environment and applies the extra entries last, so they win.
  // The constructor returns only after the helper has announced itself, which means that whatever
  // the helper wrote before its ready line can be relied on.
  Helper(const std::string& mode, const fs::path& dir, const env::EnvMap& extra = {}) {
    auto env = env::snapshot();
    env["TOLVEX_POOL_HELPER"] = mode;
    env["TOLVEX_POOL_HELPER_DIR"] = dir.string();
    for (const auto& [k, v] : extra) env[k] = v;
    // /proc/self/exe leads back to this very binary. The DISABLED_ prefix keeps the helper out of
    // ordinary runs, so it takes both the flag and the filter to run it, and it alone.
    auto spawned = process::Child::spawn({.argv = {fs::read_symlink("/proc/self/exe").string(),
                                                   "--gtest_also_run_disabled_tests",
                                                   "--gtest_filter=PoolHelper.DISABLED_Run"},
                                          .env = std::move(env),
                                          .stdin_mode = process::Stdio::Pipe,
                                          .stderr_mode = process::Stdio::Null});
    EXPECT_TRUE(spawned);
    child = std::move(*spawned);
    process::LineReader out(child->take_stdout());
    // The test framework prints lines of its own first, so the loop skips everything up to the
    // ready line. It ends without one if the output closes or the deadline passes.
    for (;;) {
      auto next = out.next_line(tolvex::testing::hang_deadline());
      if (!next) break;
      if (next->starts_with("ready")) {
        line = *next;
        break;
      }
    }
    EXPECT_FALSE(line.empty()) << "the helper did not get ready";
  }
  void kill() {
    ::kill(child->pid(), SIGKILL);
    // SIGKILL cannot be caught, so no cleanup runs. Waiting also reaps the helper, so it is gone
    // for certain when this returns.
    child->wait();
  }
};

// What a helper run does, by TOLVEX_POOL_HELPER.
TEST(PoolHelper, DISABLED_Run) {
  auto mode = helper_env("TOLVEX_POOL_HELPER");
  fs::path dir = helper_env("TOLVEX_POOL_HELPER_DIR");
  if (mode == "writer") {
    auto pool = std::make_shared<RuntimeManager>(dir);
    for (std::uint64_t i = 0;; ++i) {
      // The text grows and shrinks with i, so the size of the ledger keeps changing, which is how
      // the parent sees that writing goes on.
      pool->record_failure(testing::workspace("w" + std::to_string(i % 64)), "codex", std::string(i % 500, 'x'), "s");
      if (i == 0) {
        // The file must exist before the ready line goes out, because the parent asks for its size
        // right away and file_size throws for a missing file.
        ASSERT_TRUE(pool->flush_ledger());
        std::printf("ready\n");
        // Standard output is a pipe here and therefore buffered in full; without the flush the
        // line would stay in memory and the parent would wait in vain.
        std::fflush(stdout);
      }
    }
  }
  if (mode == "previous-run") {
    auto ledger_name = helper_env("TOLVEX_POOL_HELPER_LEDGER");
    auto pool = std::make_shared<RuntimeManager>(dir, ledger_name.empty() ? ledger::kLedgerFileName : ledger_name);
    auto child = process::Child::spawn({.argv = {helper_env("TOLVEX_POOL_HELPER_CODEX"), "app-server"},
                                        .stdout_mode = process::Stdio::Null,
                                        .stderr_mode = process::Stdio::Null});
    ASSERT_TRUE(child);
    pid_t pid = (*child)->pid();
    // Waits until the runtime has a child, so that what gets recorded and later orphaned is a tree
    // and not a lone process.
    ASSERT_TRUE(testing::wait_until([pid] { return !process::list_descendants(pid).empty(); }));
    backend::app_server::WorkspaceSession session(testing::workspace("w"), std::move(*child), "direct", "codex", pool->now());
    pool->record_ready(session, "ensure-runtime-ready");
    // The row has to be on disk before the parent hears "ready", since it may kill this process at
    // once.
    ASSERT_TRUE(pool->flush_ledger());
    std::printf("ready %d\n", pid);
    std::fflush(stdout);
    char c;
    // Blocks until the parent kills this process or the pipe closes. If the parent itself dies,
    // the read returns 0 and the helper does not linger.
    while (::read(0, &c, 1) > 0) {
    }
  }
}

TEST(PoolLedgerWriter, CallersNeverWaitAndRequestsDuringAWriteCoalesce) {
  ::tolvex::testing::TempDir dir;
  core::Latch release;
  std::atomic<int> builds{0};
  auto path = dir / "ledger.json";
  {
    ledger::LedgerWriter writer(path, [&] {
      int n = ++builds;
      if (n == 1) release.wait();
      return std::to_string(n);
    });
    writer.request();
    // The five requests must arrive after the first build has begun; sent earlier, they could
    // simply be merged into it.
    ASSERT_TRUE(testing::wait_until([&] { return builds.load() == 1; }));
    // The first write is stuck on the disk; these return all the same.
    for (int i = 0; i < 5; ++i) writer.request();
    release.notify();
    ASSERT_TRUE(writer.flush());
    // One build is the held one, one serves all five requests, and one more may come from the
    // flush, which makes three at most.
    EXPECT_LE(builds.load(), 3) << "five requests during one write cost one more (and the flush's own)";
    // Each build writes its own number, so the content tells which build reached the disk last.
    EXPECT_EQ(::tolvex::testing::read_file(path), std::to_string(builds.load())) << "the newest state is on disk";
  }
}

// The periodic pass asks for a write every time; bytes the file already has
// are not written again (each write is a new file renamed over the old).
TEST(PoolLedgerWriter, WritesOnlyWhatChanged) {
  ::tolvex::testing::TempDir dir;
  auto path = dir / "ledger.json";
  std::string text = "one";
  std::atomic<int> builds{0};
  ledger::LedgerWriter writer(path, [&] {
    ++builds;
    return text;
  });
  // A write makes its file beside the old one, so its inode is another.
  auto ino = [&] {
    struct stat st{};
    // A missing file gives 0, which the check after the first flush rules out.
    return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
  };
  ASSERT_TRUE(writer.flush());
  auto first = ino();
  ASSERT_NE(first, 0u);
  writer.request();
  ASSERT_TRUE(writer.flush());
  EXPECT_EQ(ino(), first) << "the same bytes leave the file alone";
  // The saving is in the write, not in the build: the text is made again each time and then
  // compared.
  EXPECT_GE(builds.load(), 2) << "the state was read each time";
  text = "two";
  ASSERT_TRUE(writer.flush());
  EXPECT_NE(ino(), first);
  EXPECT_EQ(::tolvex::testing::read_file(path), "two");
}

TEST(PoolProcessDiagnostics, ARealTreeWithANodeChild) {
  ::tolvex::testing::TempDir dir;
  auto node = dir / "bin/node";
  fs::create_directories(node.parent_path());
  // A link named node that leads to sleep makes a process that counts as node without node being
  // installed.
  fs::create_symlink("/bin/sleep", node);
  // The shell starts the child in the background and waits for it, so the tree stays at two
  // processes: the script and its child.
  auto script = dir.write("tree.sh", "#!/bin/sh\n" + node.string() + " 1000 &\nwait\n");
  fs::permissions(script, fs::perms::owner_all);
  auto child = process::Child::spawn({.argv = {script.string()}, .stdout_mode = process::Stdio::Null});
  ASSERT_TRUE(child);
  pid_t pid = (*child)->pid();
  // The child appears some time after the script has started, so the snapshot is repeated until it
  // is seen.
  ASSERT_TRUE(testing::wait_until([&] {
    auto d = process_diagnostics::snapshot_process_diagnostics(static_cast<std::uint32_t>(pid));
    return d && d->node_processes == 1;
  }));
  auto d = process_diagnostics::snapshot_process_diagnostics(static_cast<std::uint32_t>(pid));
  EXPECT_EQ(d->total_processes, 2u);
  EXPECT_EQ(d->root_command, "tree.sh");
  // The second id is beyond what Linux hands out, so no process can have it. It still counts as
  // one root and one process: two from the real tree and one for it make three.
  auto merged = process_diagnostics::merge_process_diagnostics({static_cast<std::uint32_t>(pid), 999'999'98},
                                                               "resume-helper");
  EXPECT_EQ(merged.root_processes, 2u);
  EXPECT_EQ(merged.total_processes, 3u);
  // The source name passed in decides which counter goes up, and the other one stays at 0.
  EXPECT_EQ(merged.resume_helper_processes, 1u);
  EXPECT_EQ(merged.managed_runtime_processes, 0u);
  (*child)->terminate();
}

// Skips the six characters of "ready " and reads the number after them, so "ready 4711" gives
// 4711.
pid_t pid_of(const std::string& ready_line) { return std::atoi(ready_line.c_str() + 6); }

TEST(PoolLedgerRuns, AWriterKilledMidWriteLeavesAWholeFile) {
  ::tolvex::testing::TempDir dir;
  // All rounds share one folder, so the later writers start beside a ledger that a killed one left
  // behind.
  for (int round = 0; round < 3; ++round) {
    Helper writer("writer", dir.path());
    auto path = dir / std::string(ledger::kLedgerFileName);
    auto size = fs::file_size(path);
    // A changed size proves that the writer has gone beyond its first flushed state, so the kill
    // falls among running writes.
    ASSERT_TRUE(testing::wait_until([&] { return fs::file_size(path) != size; })) << "the writer keeps writing";
    writer.kill();
    auto read = ledger::read_ledger(path);
    ASSERT_TRUE(read) << read.error();
    EXPECT_FALSE(read->rows.empty());
  }
}

TEST(PoolLedgerRuns, SweepEndsTheCrashedRunsTreeAndSparesADecoy) {
  ::tolvex::testing::TempDir dir;
  FakeCodex codex;
  Helper previous("previous-run", dir.path(), {{"TOLVEX_POOL_HELPER_CODEX", (codex.dir() / "stubborn/codex").string()}});
  pid_t orphan = pid_of(previous.line);
  previous.kill();
  // The signal went to the helper alone. Without this check the later wait for the group to end
  // could pass with nothing swept.
  ASSERT_FALSE(testing::group_gone(orphan)) << "the crashed run's tree outlives it";

  // A process that looks like a runtime under a pid recorded with another
  // start time: a later process that reuses the id.
  auto decoy = codex.spawn(true);
  auto path = dir / std::string(ledger::kLedgerFileName);
  auto recorded = ledger::read_ledger(path);
  ASSERT_TRUE(recorded) << recorded.error();
  ASSERT_EQ(recorded->rows.size(), 1u);
  // The row is a copy of the crashed run's, so it keeps that run's start time while carrying the
  // decoy's pid. With the marker removed, nothing but the pid and the look of the process points
  // to the decoy.
  auto decoy_row = recorded->rows[0];
  decoy_row.pid = static_cast<std::uint32_t>(decoy->pid());
  decoy_row.run_marker.reset();
  decoy_row.process_diagnostics->node_processes = 3;
  recorded->rows.push_back(decoy_row);
  auto gone_row = decoy_row;
  // An id too large for Linux to hand out stands for a runtime that ended by itself.
  gone_row.pid = 999'999'99;
  recorded->rows.push_back(gone_row);
  // The altered ledger must be in place before the next manager sweeps it.
  ASSERT_TRUE(ledger::write_json_atomically(path, ledger::ledger_text(*recorded)));

  RuntimeManager next(dir.path());
  next.orphan_sweep_on_startup(true);
  EXPECT_TRUE(testing::wait_until([&] { return testing::group_gone(orphan); })) << "the whole group ends";
  EXPECT_FALSE(decoy->exited());
  auto d = next.diagnostics();
  // All three rows count as found, but only the real orphan is cleaned. The reused id and the
  // vanished process are neither cleaned nor failed.
  EXPECT_EQ(d.orphan_entries_found, 3u);
  EXPECT_EQ(d.orphan_entries_cleaned, 1u);
  EXPECT_EQ(d.force_kill_count, 1u);
  EXPECT_EQ(d.orphan_entries_failed, 0u);
  EXPECT_EQ(d.startup_orphan_residue_processes, 6u);
  EXPECT_TRUE(d.last_orphan_sweep_at_ms);
  auto after = ledger::read_ledger(path);
  ASSERT_TRUE(after);
  // The rows are gone after the sweep while the counters are saved in the same file, which is how
  // the next start can carry them on.
  EXPECT_TRUE(after->rows.empty());
  EXPECT_EQ(after->diagnostics, d);

  // The next start adds to the carried counters.
  RuntimeManager third(dir.path());
  third.orphan_sweep_on_startup(true);
  // No rows were left for this sweep, so the totals stay at 3 and 1; starting from zero would have
  // lost them.
  EXPECT_EQ(third.diagnostics().orphan_entries_found, 3u);
  EXPECT_EQ(third.diagnostics().force_kill_count, 1u);
}

TEST(PoolLedgerRuns, SweepEndsAToolThatLeftTheCrashedRunsTree) {
  // The runtime's tool started a session of its own and lost its parent: only
  // the run marker it inherited leads to it.
  ::tolvex::testing::TempDir dir;
  auto pidfile = dir / "tool.pid";
  // setsid gives the tool a session and process group of its own, and the inner shell exits after
  // noting the pid, so sleep loses its parent. The loop at the end keeps the runtime itself alive.
  auto runtime = dir.write("bin/codex", "#!/bin/sh\nsetsid sh -c 'sleep 1000 & echo $! > " + pidfile.string() +
                                            "'\nwhile :; do sleep 1; done\n");
  fs::permissions(runtime, fs::perms::owner_all);
  Helper previous("previous-run", dir.path(), {{"TOLVEX_POOL_HELPER_CODEX", runtime.string()}});
  pid_t tool = 0;
  ASSERT_TRUE(testing::wait_until([&] {
    std::error_code ec;
    if (!fs::exists(pidfile, ec)) return false;
    // The shell creates the file before it writes to it, so an empty one can be seen. It reads as
    // 0, and the wait goes on.
    tool = std::atoi(::tolvex::testing::read_file(pidfile).c_str());
    return tool > 0;
  }));
  previous.kill();
  // The tool has to be alive at this point, or its absence after the sweep would prove nothing.
  ASSERT_TRUE(process::read_process_identity(tool));
  auto recorded = ledger::read_ledger(dir / std::string(ledger::kLedgerFileName));
  ASSERT_TRUE(recorded && recorded->rows.size() == 1);
  // The start time tells the recorded process from a later one with the same id, and the marker is
  // what leads to processes that have left the tree.
  EXPECT_TRUE(recorded->rows[0].process_start_ticks);
  EXPECT_TRUE(recorded->rows[0].run_marker);

  RuntimeManager next(dir.path());
  next.orphan_sweep_on_startup(true);
  EXPECT_FALSE(process::read_process_identity(tool)) << "the tool outlived the sweep";
  // The tool is not counted apart: one row was recorded, and one is reported as cleaned.
  EXPECT_EQ(next.diagnostics().orphan_entries_cleaned, 1u);
}

TEST(PoolLedgerRuns, AnUnparsableLedgerIsLeftAlone) {
  ::tolvex::testing::TempDir dir;
  // The JSON breaks off in the middle of a row. The sweep must neither replace the file nor count
  // anything, so the counters equal a fresh set.
  auto path = dir.write(std::string(ledger::kLedgerFileName), "{\"rows\": [ {\"pid\": 1");
  RuntimeManager pool(dir.path());
  pool.orphan_sweep_on_startup(true);
  EXPECT_EQ(::tolvex::testing::read_file(path), "{\"rows\": [ {\"pid\": 1");
  EXPECT_EQ(pool.diagnostics(), RuntimePoolDiagnostics{});
  RuntimeManager off(dir.path());
  // With the sweep switched off the file is left as it is too.
  off.orphan_sweep_on_startup(false);
  EXPECT_EQ(::tolvex::testing::read_file(path), "{\"rows\": [ {\"pid\": 1");
}

TEST(PoolLedgerRuns, DesktopAndDaemonPoolsLeaveEachOthersRuntimesAlone) {
  ::tolvex::testing::TempDir dir;
  FakeCodex codex;
  auto script = (codex.dir() / "plain/codex").string();
  Helper desktop("previous-run", dir.path(), {{"TOLVEX_POOL_HELPER_CODEX", script}});
  pid_t desktop_child = pid_of(desktop.line);
  desktop.kill();

  // The daemon's start sweeps its own ledger only.
  auto daemon = ::tolvex::testing::DaemonProcess::start({.data_dir = dir.path()});
  ASSERT_TRUE(daemon);
  EXPECT_FALSE(testing::group_gone(desktop_child));
  daemon->kill();

  // A crashed daemon run's runtime survives the desktop's start.
  Helper daemon_run("previous-run", dir.path(),
                    {{"TOLVEX_POOL_HELPER_CODEX", script},
                     {"TOLVEX_POOL_HELPER_LEDGER", std::string(ledger::kDaemonLedgerFileName)}});
  daemon_run.kill();
  pid_t daemon_child = 0;
  {
    auto daemon_ledger = ledger::read_ledger(dir / std::string(ledger::kDaemonLedgerFileName));
    ASSERT_TRUE(daemon_ledger && daemon_ledger->rows.size() == 1);
    daemon_child = static_cast<pid_t>(*daemon_ledger->rows[0].pid);
  }
  RuntimeManager desktop_pool(dir.path());
  desktop_pool.orphan_sweep_on_startup(true);
  // Waiting for the desktop's own orphan to end first shows that the sweep has done its work, so
  // the check after it does not pass merely for being early.
  EXPECT_TRUE(testing::wait_until([&] { return testing::group_gone(desktop_child); }));
  EXPECT_FALSE(testing::group_gone(daemon_child));

  auto again = ::tolvex::testing::DaemonProcess::start({.data_dir = dir.path()});
  ASSERT_TRUE(again);
  // The next daemon start does end it, so the desktop spared this runtime because of whose ledger
  // it was in, not because it could not be swept.
  EXPECT_TRUE(testing::wait_until([&] { return testing::group_gone(daemon_child); }));
}

}  // namespace
}  // namespace tolvex::runtime
