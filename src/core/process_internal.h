#pragma once
// What the parts of process:: share with each other and nobody else: the
// registry of the children we spawned, the readers of /proc and the calls
// the C library lacks.

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/deadline.h"
#include "core/process.h"

namespace tolvex::process::detail {

std::string os_error(int err);
int pidfd_open(pid_t pid);
int pidfd_send_signal(int pidfd, int sig);

// The pids of live Child objects (spawned and not yet reaped), so the orphan
// reaper never takes an exit status a Child waits for. While a spawn is under
// way its pid is not known yet, and the reaper skips its round. Those that are
// to end with the program are also kept by identity, for its exit.
struct OwnedChildren {
  std::mutex mutex;
  std::unordered_set<pid_t> pids;
  std::unordered_map<pid_t, LiveChild> ending_with_program;
  int spawning = 0;
  std::condition_variable settled;  // spawning fell to 0
};

inline OwnedChildren& owned_children() {
  static auto* owned = new OwnedChildren();  // outlives every Child, also at exit
  return *owned;
}

void forget_owned(pid_t pid);
// From here on every spawn is refused: the program is quitting.
void refuse_spawns();

// Waits until fd is readable or the deadline passes. True when readable.
bool poll_readable(int fd, Deadline deadline);
std::optional<std::string> read_small_file(const std::string& path);

// Fields of /proc/<pid>/stat after the command name: state, ppid, pgrp, ...
struct StatFields {
  std::string comm;
  char state = '?';
  pid_t ppid = 0;
  pid_t pgid = 0;
  pid_t sid = 0;
  std::uint64_t flags = 0;
  std::uint64_t start_ticks = 0;
};
std::optional<StatFields> read_stat(pid_t pid);
std::vector<std::string> read_cmdline(pid_t pid);
// Every numeric entry of /proc.
std::vector<pid_t> proc_pids();

// Unique per spawn, also across runs: our pid and start ticks, and a count.
// A spawn that outlives the program gets a kept marker, which the ending of
// the program's leftovers spares (with what hangs below it). A kept marker
// holds the run's kept token, which nothing the program starts is told: a
// process that writes its own marker into the kept form cannot guess it.
std::string next_run_marker(bool kept = false);
// What every run marker of the program `pid` starts with: "<pid>-<start ticks>".
std::string run_marker_prefix(pid_t pid);
// The run's kept token (random, made at the first use), or the one a restart
// inherited from the image it replaced (set before the first use).
const std::string& kept_token();
void inherit_kept_token(std::string token);
// Whether `marker` names a kept spawn of the program with that prefix and
// kept token; never with an empty token.
bool is_kept_marker(std::string_view marker, std::string_view prefix, std::string_view token);
// Ends with SIGKILL every live process below `root` (not root itself), those
// it adopted as orphans included, but no carrier of a kept marker of
// `prefix` and our own kept token nor anything below one. For the program
// once its supervisor is gone.
TreeTermination end_descendants_except_kept(pid_t root, const std::string& prefix);
// The same, sparing the carriers of a kept marker with `token` (the
// supervisor's sweep, with its program's token).
TreeTermination end_descendants_except_kept(pid_t root, const std::string& prefix, const std::string& token);
// Runs `sweep` until two listings in a row, a moment apart, end nothing,
// reaping what ended below us between them: a process whose parent is ending
// may fork once more, and one reparented while /proc was read can be missed
// by a single listing. At most two seconds.
void sweep_until_quiet(const std::function<TreeTermination()>& sweep);
// What a program left behind, as its supervisor or a later start on its data
// folder knows it: the processes seen below it (pid and start ticks), and
// its run marker prefix and kept token.
struct LeftBehind {
  std::string prefix;
  std::string token;
  std::vector<std::pair<pid_t, std::uint64_t>> seen;
  // Process groups and sessions led by a process seen below the program, by
  // the leader's start ticks: whoever is in one while that leader lives came
  // from ours, also after its parent exited. Not kept on disk, where a later
  // start could meet the id again in another's hands.
  std::vector<std::pair<pid_t, std::uint64_t>> groups;
  // The run's control group, when it has one (see own_cgroup).
  std::filesystem::path cgroup;
};
// Ends with SIGKILL every live process of ours seen below the program (same
// pid and start ticks), every member of a group or session whose leader is
// still the one seen, every one that carries a run marker of its prefix
// (whoever its parent is now) and what hangs below those, but no carrier of
// a kept marker nor anything below one.
TreeTermination end_left_behind(const LeftBehind& left);
// The pids of the live children of `pid`, started by any of its threads,
// from /proc/<pid>/task/*/children; nullopt where the kernel keeps no such
// file (or the process is gone).
std::optional<std::vector<pid_t>> child_pids_of(pid_t pid);
// The kernel's short name of the supervisor image (its first 15 bytes).
inline constexpr std::string_view kSupervisorComm = "tolvex_supervis";
// Set by the supervisor in the program it runs, and by a program that
// re-executes itself in place, so that the program keeps the supervisor that
// is its parent: "<pid> <channel fd>[ <kept token>]".
inline constexpr const char* kSupervisorVariable = "TOLVEX_SUPERVISOR_PID";
// The run's control group (process_cgroup.cpp). The cgroup2 folder this
// process is in; nullopt without a cgroup2 hierarchy that shows it.
std::optional<std::filesystem::path> own_cgroup();
// The folder of the group of the run with marker prefix `prefix`, made in
// `parent`: "tolvex-<prefix>".
std::filesystem::path run_cgroup_in(const std::filesystem::path& parent, std::string_view prefix);
// In the program, before it spawns anything: makes the run's group below
// its own and moves into it. False where the machine allows none.
bool enter_run_cgroup(std::string_view prefix);
// In the program that ended everything below itself: out of the run's
// group, which goes once empty.
void leave_run_cgroup();
// The parent group's cgroup.procs, open for writing, which a spawn that
// outlives the program writes itself to before it runs; -1 without a group.
int outliving_spawn_cgroup_fd();
// Whether `dir` can be the group of the run with that prefix (a record read
// from a data folder names it).
bool is_run_cgroup(const std::filesystem::path& dir, std::string_view prefix);
// Once the run's program is gone: freezes the group and what is below it,
// ends (SIGKILL) every member but a carrier of a kept marker of the run
// (moved out to the parent group), again until none is left, and removes
// the groups. Returns how many processes got the signal.
std::size_t end_run_cgroup(const std::filesystem::path& dir, std::string_view prefix, std::string_view token);
// terminate_tree with the first signal given (SIGKILL: no grace at all).
TreeTermination end_child_tree(Child& child, core::Duration grace, int first_signal);

}  // namespace tolvex::process::detail
