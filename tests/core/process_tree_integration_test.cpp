/*
 * Checks that whole process trees are ended, above all processes that have left the group or lost
 * their parent. Shell scripts write the pid of such a process to a file, pid_from waits for it,
 * and the tests compare it with what terminate_tree and terminate_recorded say they signalled. The
 * run marker in the environment and the start ticks are what tie a process to its record. The
 * subreaper test changes a setting of the whole test process and puts it back when it ends.
 */
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "core/process.h"
#include "support/temp_dir.h"
#include "support/waits.h"

namespace tolvex::process {
namespace {

using namespace std::chrono_literals;

constexpr auto kGrace = 500ms;

// The condition is tested before the deadline, so it gets at least one try even with a deadline
// that has already expired. It may run many times and should not depend on being called once.
bool eventually(const std::function<bool()>& done, Deadline deadline = testing::hang_deadline()) {
  while (!done()) {
    if (deadline.expired()) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

pid_t pid_from(const std::filesystem::path& file) {
  pid_t pid = 0;
  // The file can exist while still empty, because the shell opens it before echo writes, so a
  // positive number is required and not just a file. EXPECT is used since a fatal ASSERT needs a
  // function returning void; after a failure the caller still gets a pid value back.
  EXPECT_TRUE(eventually([&] {
    std::ifstream in(file);
    return static_cast<bool>(in >> pid) && pid > 0;
  })) << file;
  return pid;
}

bool running(pid_t pid) { return read_process_identity(pid).has_value(); }

// The child stays; its child starts a session of its own and leaves a
// background sleep behind that loses its parent at once: neither the group
// nor parent links lead to it, only the run marker does.
std::string double_fork_script(const std::filesystem::path& pidfile) {
  // The single quotes leave $! to the inner shell, so the file gets the pid of the background
  // sleep. The outer shell then turns into a sleep by exec and keeps its pid, so the child stays
  // alive as the root. The path is not quoted, so it must hold no spaces.
  return "setsid sh -c 'sleep 30 & echo $! > " + pidfile.string() + "' & wait; exec sleep 30";
}

TEST(TerminateTree, EndsAToolThatDoubleForkedIntoASessionOfItsOwn) {
  testing::TempDir dir;
  auto child = Child::spawn({.argv = {"sh", "-c", double_fork_script(dir / "pid")}});
  ASSERT_TRUE(child) << child.error();
  pid_t orphan = pid_from(dir / "pid");
  // Once its parent has gone, nothing links it to the child.
  ASSERT_TRUE(eventually([&] {
    // While the inner shell still lives, the sleep can be reached through parent links, and ending
    // it would prove nothing about the marker. The test goes on once that path is gone.
    auto below = list_descendants((*child)->pid());
    return std::ranges::none_of(below, [&](const ProcessIdentity& p) { return p.pid == orphan; });
  }));
  auto before = read_process_identity(orphan);
  ASSERT_TRUE(before);
  EXPECT_NE(before->pgid, (*child)->pgid());
  EXPECT_EQ(process_env_var(orphan, kRunMarkerVariable), (*child)->identity().run_marker);

  auto result = terminate_tree(**child, kGrace);
  EXPECT_TRUE(result.all_gone);
  // A plain sleep dies of SIGTERM, so both processes should end within the grace and no SIGKILL
  // should follow.
  EXPECT_FALSE(result.kill_needed);
  EXPECT_NE(std::ranges::find(result.signalled, orphan), result.signalled.end());
  EXPECT_NE(std::ranges::find(result.signalled, (*child)->pid()), result.signalled.end());
  EXPECT_FALSE(running(orphan));
  auto status = (*child)->try_wait();
  ASSERT_TRUE(status);
  EXPECT_EQ(status->signal, SIGTERM);
}

// Our children, whichever thread started them (one that has ended since
// included), and nothing below them nor what has ended.
TEST(OwnChildren, ListsTheChildrenOfEveryThreadOnly) {
  testing::TempDir dir;
  auto here = Child::spawn({.argv = {"sh", "-c", "sleep 300 & echo $! > '" + (dir / "pid").string() + "'; wait"}});
  ASSERT_TRUE(here) << here.error();
  Result<std::unique_ptr<Child>> there = Err("not started");
  // Joined at once, so the thread that started this child has ended before the listing. Linux
  // keeps the children files per thread, and the child must then turn up under another one.
  std::thread([&] { there = Child::spawn({.argv = {"sleep", "300"}}); }).join();
  ASSERT_TRUE(there) << there.error();
  auto ended = Child::spawn({.argv = {"true"}});
  ASSERT_TRUE(ended) << ended.error();
  // Waiting reaps this child, so it has left /proc and must be missing from the list.
  ASSERT_TRUE((*ended)->wait(testing::hang_deadline()));
  pid_t grandchild = pid_from(dir / "pid");

  auto listed = list_own_children();
  ASSERT_TRUE(listed) << "this kernel keeps the children files";
  auto has = [&](pid_t pid) { return std::ranges::any_of(*listed, [&](const ProcessIdentity& p) { return p.pid == pid; }); };
  EXPECT_TRUE(has((*here)->pid()));
  EXPECT_TRUE(has((*there)->pid())) << "a child of a thread that has ended";
  EXPECT_FALSE(has(grandchild));
  EXPECT_FALSE(has((*ended)->pid()));
  for (const auto& p : *listed) EXPECT_EQ(p.ppid, ::getpid()) << p.pid;
  auto shown = std::ranges::find(*listed, (*there)->pid(), &ProcessIdentity::pid);
  ASSERT_NE(shown, listed->end());
  EXPECT_EQ(shown->argv, (std::vector<std::string>{"sleep", "300"}));
  EXPECT_EQ(shown->start_ticks, (*there)->identity().start_ticks);
  terminate_tree(**here, kGrace);
  terminate_tree(**there, kGrace);
}

TEST(TerminateTree, AChildDroppedUnreapedTakesItsWholeTree) {
  testing::TempDir dir;
  auto child = Child::spawn({.argv = {"sh", "-c", double_fork_script(dir / "pid")}});
  ASSERT_TRUE(child) << child.error();
  pid_t orphan = pid_from(dir / "pid");
  ASSERT_TRUE(running(orphan));
  // This resets the unique_ptr held in the Result and so runs the Child's destructor. The sleep
  // sits in another session, so a kill of the child's group alone would leave it running.
  child->reset();
  // Killed, it is reaped by whoever inherited it a moment later.
  EXPECT_TRUE(eventually([&] { return !running(orphan); }));
}

TEST(TerminateTree, KillsWhatIgnoresSigterm) {
  // An ignored signal stays ignored across exec.
  auto child = Child::spawn({.argv = {"sh", "-c", "trap '' TERM; echo ready; exec sleep 30"}});
  ASSERT_TRUE(child) << child.error();
  LineReader out((*child)->take_stdout());
  // Printed after the trap is set, so SIGTERM is surely ignored by then. value_or turns a time-out
  // into a failed check instead of an exception.
  ASSERT_EQ(out.next_line(testing::hang_deadline()).value_or(""), "ready");
  auto result = terminate_tree(**child, 100ms);
  EXPECT_TRUE(result.kill_needed);
  EXPECT_TRUE(result.all_gone);
  auto status = (*child)->try_wait();
  ASSERT_TRUE(status);
  EXPECT_EQ(status->signal, SIGKILL);
}

TEST(TerminateRecorded, SignalsOnlyWhatStillMatchesTheRecord) {
  auto child = Child::spawn({.argv = {"sleep", "30"}});
  ASSERT_TRUE(child) << child.error();
  const auto& id = (*child)->identity();
  ASSERT_GT(id.start_ticks, 0u);

  auto recycled = id;  // the pid now names a later process
  recycled.start_ticks += 1;
  // The marker has to go as well: a process can be found by its marker alone, so with the true one
  // left in, the child could be matched despite the wrong start ticks.
  recycled.run_marker.clear();
  auto other_marker = recycled;
  other_marker.run_marker = id.run_marker + "0";
  auto self = read_process_identity(::getpid());
  ASSERT_TRUE(self);
  auto init = *self;
  init.pid = 1;
  // None of these may be signalled: start ticks off by one, a marker with one character too many,
  // the test program itself, pid 1, and an empty record.
  for (const auto& record : {recycled, other_marker, *self, init, ProcessIdentity{}}) {
    auto result = terminate_recorded(record, kGrace);
    EXPECT_TRUE(result.signalled.empty()) << record.pid;
  }
  EXPECT_FALSE((*child)->exited());

  // The untouched record does end the same child, which shows that the refusals above came from
  // the records and not from a process that could not be signalled.
  auto result = terminate_recorded(id, kGrace);
  EXPECT_EQ(result.signalled, std::vector<pid_t>{id.pid});
  EXPECT_TRUE(result.all_gone);
  EXPECT_TRUE((*child)->wait(testing::hang_deadline()));
}

TEST(TerminateRecorded, FindsTheMarkedTreeWhenItsRootIsGone) {
  // What an owner killed with SIGKILL leaves: the recorded root has ended, its
  // tool lives on under another parent.
  testing::TempDir dir;
  auto script = "setsid sh -c 'sleep 30 & echo $! > " + (dir / "pid").string() + "'";
  auto child = Child::spawn({.argv = {"sh", "-c", script}});
  ASSERT_TRUE(child) << child.error();
  pid_t orphan = pid_from(dir / "pid");
  // Copied while the child is there. The wait below then reaps the root, so its pid leads nowhere
  // and the marker is what remains to find the sleep by.
  auto recorded = (*child)->identity();
  ASSERT_TRUE((*child)->wait(testing::hang_deadline()));
  ASSERT_TRUE(running(orphan));
  auto result = terminate_recorded(recorded, kGrace);
  EXPECT_EQ(result.signalled, std::vector<pid_t>{orphan});
  EXPECT_TRUE(result.all_gone);
  EXPECT_FALSE(running(orphan));
}

TEST(ChildSubreaper, OrphansComeToUsAndAreReapedWithoutTakingAChildsStatus) {
  ASSERT_TRUE(become_child_subreaper());
  // The setting belongs to the whole process and would change where orphans of later tests go. A
  // destructor puts it back even when an ASSERT returns early.
  struct Restore {
    ~Restore() { ::prctl(PR_SET_CHILD_SUBREAPER, 0, 0, 0, 0); }
  } restore;
  testing::TempDir dir;
  auto parent = Child::spawn({.argv = {"sh", "-c", "sleep 30 & echo $! > " + (dir / "pid").string() + "; exit 3"}});
  ASSERT_TRUE(parent) << parent.error();
  pid_t orphan = pid_from(dir / "pid");
  auto status = (*parent)->wait(testing::hang_deadline());
  ASSERT_TRUE(status);
  EXPECT_EQ(status->code, 3);
  ASSERT_TRUE(eventually([&] {
    auto id = read_process_identity(orphan);
    return id && id->ppid == ::getpid();
  }));

  // A child of ours that has ended but is not waited for yet keeps its status.
  auto quick = Child::spawn({.argv = {"sh", "-c", "exit 5"}});
  ASSERT_TRUE(quick) << quick.error();
  auto orphan_id = read_process_identity(orphan);
  ASSERT_TRUE(orphan_id);
  auto result = terminate_recorded(*orphan_id, kGrace);
  EXPECT_TRUE(result.all_gone);
  // /proc is asked directly because a zombie keeps its entry. The test process is the orphan's
  // parent now, so the entry goes away only if the orphan is reaped here.
  EXPECT_TRUE(eventually([&] { return !std::filesystem::exists("/proc/" + std::to_string(orphan)); }))
      << "the orphan was not reaped";
  (void)reap_orphans();
  // Reaping that waited for any child could have swallowed this exit code, so the orphan must be
  // waited for by its own pid; 5 still arriving shows the status was left alone.
  auto quick_status = (*quick)->wait(testing::hang_deadline());
  ASSERT_TRUE(quick_status);
  EXPECT_EQ(quick_status->code, 5);
}

}  // namespace
}  // namespace tolvex::process
