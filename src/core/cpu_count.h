#pragma once
// How many threads this process can really run at once: the CPUs its
// affinity mask allows, lowered by a cgroup CPU quota. A pool sized by the
// machine's CPU total instead oversubscribes a container or a `taskset`, and
// worker threads that spin on barriers then wait on each other's time slices.
//
//   int threads = static_cast<int>(core::available_parallelism().value_or(4));

#include <filesystem>
#include <optional>

namespace tolvex::core {

// At least 1; none when the affinity mask cannot be read.
std::optional<unsigned> available_parallelism();

// The whole CPUs the cgroup quota of this process allows (quota ÷ period,
// rounded down, at least 1, the smallest along the path to the hierarchy's
// root), for cgroup v2 and v1; none when no quota is set or it cannot be read.
// `root` prefixes every path read ("/" in the program, a fake tree in tests).
std::optional<unsigned> cgroup_cpu_limit(const std::filesystem::path& root = "/");

}  // namespace tolvex::core
