// How a child ends with us: the registry of live children that the program's
// exit ends, and the parent-death signal when the program dies first.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <set>
#include <thread>

#include <fmt/format.h>

#include "core/file_io.h"
#include "core/process.h"
#include "support/helper_process.h"
#include "support/temp_dir.h"
#include "support/waits.h"

namespace tolvex::process {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

bool ended(pid_t pid) { return !read_process_identity(pid); }

// A probe run by process::run on some thread, with a grandchild in its group:
// the exit's sweep ends both, and the owner still gets its answer.
TEST(LiveChildren, TheExitEndsEveryRunningChildWithItsTreeAndLeavesWhatOutlivesUs) {
  testing::TempDir dir;
  auto pidfile = dir.path() / "pids";
  std::optional<Result<Output>> probe;
  std::thread owner([&] {
    probe = run({.argv = {"sh", "-c", "sleep 300 & echo $! > '" + pidfile.string() + "'; wait"}});
  });
  auto kept = Child::spawn({.argv = {"sleep", "300"}, .outlives_program = true});
  ASSERT_TRUE(kept);
  auto detached = Child::spawn({.argv = {"sleep", "300"}});
  ASSERT_TRUE(detached);
  const pid_t detached_pid = (*detached)->pid();
  (*detached)->detach();
  ASSERT_TRUE(testing::eventually([&] { return fs::exists(pidfile) && fs::file_size(pidfile) > 0; }));
  auto grandchild = static_cast<pid_t>(std::stoi(core::read_file_bytes(pidfile).value()));

  std::set<pid_t> live;
  for (const auto& id : live_children()) live.insert(id.pid);
  EXPECT_FALSE(live.contains((*kept)->pid())) << "a child that is to outlive us is not the exit's";
  EXPECT_FALSE(live.contains(detached_pid)) << "nor one let go";
  EXPECT_GE(end_live_children(100ms), 1u);
  owner.join();
  ASSERT_TRUE(probe && *probe);
  EXPECT_EQ((*probe)->status.signal, SIGTERM);
  EXPECT_TRUE(testing::eventually([&] { return ended(grandchild); })) << "the probe's grandchild survived";
  EXPECT_TRUE(live_children().empty());
  EXPECT_FALSE(ended((*kept)->pid()));
  EXPECT_FALSE(ended(detached_pid));
  (*kept)->kill();
  ASSERT_TRUE(signal_if_same_process(*read_process_identity(detached_pid), SIGKILL, false));
}

// Whether SIGKILL waits in the process's shared pending set (sent, not yet acted on).
bool sigkill_pending(pid_t pid) {
  auto status = core::read_file_bytes(fmt::format("/proc/{}/status", pid));
  if (!status) return false;
  auto at = status->find("ShdPnd:");
  if (at == std::string::npos) return false;
  auto mask = std::stoull(status->substr(at + 7), nullptr, 16);
  return (mask >> (SIGKILL - 1)) & 1;
}

// The helper spawns from a thread that ends at once; it waits until the
// kernel has let the thread go (its task leaves /proc), checks that the
// child is still untouched, prints "ready <pid>" and waits to be killed.
TEST(ParentDeath, DISABLED_Helper) {
  pid_t pid = 0;
  pid_t tid = 0;
  std::unique_ptr<Child> child;
  std::thread([&] {
    tid = static_cast<pid_t>(::gettid());
    auto spawned = Child::spawn({.argv = {"sleep", "300"}, .stdout_mode = Stdio::Null});
    if (spawned) child = std::move(*spawned);
  }).join();
  ASSERT_TRUE(child);
  pid = child->pid();
  ASSERT_TRUE(testing::eventually([&] { return !fs::exists(fmt::format("/proc/self/task/{}", tid)); }));
  ASSERT_FALSE(ended(pid)) << "the end of the spawning thread ended the child";
  ASSERT_FALSE(sigkill_pending(pid)) << "the end of the spawning thread signalled the child";
  std::printf("ready %d\n", pid);
  std::fflush(stdout);
  std::string line;
  std::getline(std::cin, line);  // never comes: we are killed
}

TEST(ParentDeath, AChildEndsWhenTheProgramIsKilled) {
  auto helper = testing::spawn_helper_test("ParentDeath.DISABLED_Helper", {},
                                           {.in = Stdio::Pipe, .out = Stdio::Pipe});
  ASSERT_TRUE(helper) << helper.error();
  LineReader out((*helper)->take_stdout());
  pid_t child = 0;
  while (auto line = out.next_line(testing::hang_deadline())) {
    if (line->starts_with("ready ")) {
      child = std::stoi(line->substr(6));
      break;
    }
  }
  ASSERT_GT(child, 0) << "the helper did not get ready";
  auto identity = read_process_identity(child);
  ASSERT_TRUE(identity);
  // SIGKILL: no exit step runs, only the kernel's parent-death signal.
  ASSERT_TRUE((*helper)->signal_group(0));
  ::kill((*helper)->pid(), SIGKILL);
  ASSERT_TRUE((*helper)->wait(testing::hang_deadline()));
  EXPECT_TRUE(testing::eventually([&] {
    auto now = read_process_identity(child);
    return !now || now->start_ticks != identity->start_ticks;
  })) << "the child outlived the killed program";
  (void)terminate_recorded(*identity, 0ms);
}

}  // namespace
}  // namespace tolvex::process
