/*
 * Checks the CPU limit read from cgroup files and the thread count taken from the affinity mask.
 * The limit cases write proc and cgroup files under a temporary root and pass that root to the
 * reader, so the machine's own cgroups play no part. The affinity case asks the running kernel
 * instead.
 */
#include <gtest/gtest.h>
#include <sched.h>

#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/cpu_count.h"
#include "support/temp_dir.h"

namespace tolvex {
namespace {

using testing::TempDir;

// The fourth field is the cgroup the mount shows as its root, the fifth is where it is mounted.
constexpr const char* kV2Mount = "30 1 0:26 / /sys/fs/cgroup rw,nosuid - cgroup2 cgroup2 rw,nsdelegate\n";
// In v1 each controller has its own hierarchy, so the quota must come from the mount that lists
// cpu, not from the memory mount before it.
constexpr const char* kV1Mounts =
    "31 25 0:27 / /sys/fs/cgroup/memory rw - cgroup cgroup rw,memory\n"
    "32 25 0:28 / /sys/fs/cgroup/cpu,cpuacct rw - cgroup cgroup rw,cpu,cpuacct\n";

TEST(CgroupCpuLimit, ReadsTheSmallestQuotaOnThePath) {
  struct Case {
    const char* name;
    std::string cgroup;     // /proc/self/cgroup
    std::string mountinfo;  // /proc/self/mountinfo
    // Paths are relative to the temporary root.
    std::vector<std::pair<std::string, std::string>> files;
    std::optional<unsigned> limit;
  };
  // A quota divided by its period gives CPUs: 250000 / 100000 is 2.5, which answers 2, while 0.5
  // is raised to 1. For the mount rooted at /docker/abc, the group /docker/abc/job is found at job
  // below the mount point, and the mount point's own 400000 / 100000 gives 4.
  const Case cases[] = {
      {"v2 quota on the leaf, rounded down", "0::/user.slice/app\n", kV2Mount,
       {{"sys/fs/cgroup/user.slice/cpu.max", "max 100000\n"}, {"sys/fs/cgroup/user.slice/app/cpu.max", "250000 100000\n"}},
       2},
      {"v2 parent bounds an unlimited child", "0::/user.slice/app\n", kV2Mount,
       {{"sys/fs/cgroup/user.slice/cpu.max", "300000 100000\n"}, {"sys/fs/cgroup/user.slice/app/cpu.max", "max 100000\n"}},
       3},
      {"v2 half a CPU still runs one thread", "0::/app\n", kV2Mount, {{"sys/fs/cgroup/app/cpu.max", "50000 100000\n"}}, 1},
      {"v2 no quota anywhere", "0::/app\n", kV2Mount, {{"sys/fs/cgroup/app/cpu.max", "max 100000\n"}}, std::nullopt},
      {"v2 mount rooted at the process's group", "0::/docker/abc/job\n",
       "40 1 0:26 /docker/abc /sys/fs/cgroup ro - cgroup2 cgroup2 rw\n",
       {{"sys/fs/cgroup/cpu.max", "400000 100000\n"}, {"sys/fs/cgroup/job/cpu.max", "max 100000\n"}}, 4},
      {"v2 group outside this namespace's view", "0::/../other\n", kV2Mount,
       {{"sys/fs/cgroup/cpu.max", "100000 100000\n"}}, std::nullopt},
      {"v1 cpu controller quota", "5:memory:/docker/abc\n4:cpu,cpuacct:/docker/abc\n", kV1Mounts,
       {{"sys/fs/cgroup/cpu,cpuacct/docker/abc/cpu.cfs_quota_us", "200000\n"},
        {"sys/fs/cgroup/cpu,cpuacct/docker/abc/cpu.cfs_period_us", "100000\n"}},
       2},
      {"v1 unlimited", "4:cpu,cpuacct:/docker/abc\n", kV1Mounts,
       {{"sys/fs/cgroup/cpu,cpuacct/docker/abc/cpu.cfs_quota_us", "-1\n"},
        {"sys/fs/cgroup/cpu,cpuacct/docker/abc/cpu.cfs_period_us", "100000\n"}},
       std::nullopt},
      {"a zero period is no quota", "0::/app\n", kV2Mount, {{"sys/fs/cgroup/app/cpu.max", "100000 0\n"}}, std::nullopt},
      {"mount path with an escaped space", "0::/app\n", "30 1 0:26 / /cg\\040root rw - cgroup2 cgroup2 rw\n",
       {{"cg root/app/cpu.max", "200000 100000\n"}}, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new root for each case keeps one case's quota files out of the next.
    TempDir root;
    root.write("proc/self/cgroup", c.cgroup);
    root.write("proc/self/mountinfo", c.mountinfo);
    for (const auto& [rel, content] : c.files) root.write(rel, content);
    EXPECT_EQ(core::cgroup_cpu_limit(root.path()), c.limit);
  }
  TempDir empty;
  EXPECT_EQ(core::cgroup_cpu_limit(empty.path()), std::nullopt);
}

// The count follows the affinity mask, which `taskset` and container
// runtimes narrow, rather than the CPUs the machine has.
TEST(AvailableParallelism, FollowsTheAffinityMask) {
  auto all = core::available_parallelism();
  ASSERT_TRUE(all.has_value());
  EXPECT_GE(*all, 1u);
  std::optional<unsigned> narrowed;
  // Pid 0 means the calling thread, so narrowing on a separate thread leaves the test thread's
  // mask as it was. A failed ASSERT leaves only the lambda; narrowed then stays empty and the last
  // check fails.
  std::thread([&] {
    cpu_set_t set;
    CPU_ZERO(&set);
    ASSERT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
    // CPU 0 may be outside the allowed set, so the first permitted one is looked up.
    int first = 0;
    while (!CPU_ISSET(first, &set)) ++first;
    CPU_ZERO(&set);
    CPU_SET(first, &set);
    ASSERT_EQ(sched_setaffinity(0, sizeof set, &set), 0);
    narrowed = core::available_parallelism();
  }).join();
  EXPECT_EQ(narrowed, 1u);
}

}  // namespace
}  // namespace tolvex
