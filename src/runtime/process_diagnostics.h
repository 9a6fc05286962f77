#pragma once
// Engine runtimes as trees of processes, read from one listing of /proc:
// counts per runtime, the per-engine census, the untracked engine roots this
// application started, and ending a recorded process tree.
//
// Everything here blocks (one listing, at most a grace period per tree).

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/deadline.h"
#include "core/process.h"
#include "core/result.h"
#include "runtime/pool_types.h"

namespace tolvex::runtime::process_diagnostics {

// Between SIGTERM and SIGKILL to a runtime's group.
inline const core::NamedTimeout kTerminateGrace{"runtime.terminate_grace", std::chrono::milliseconds(150)};

struct ProcessSnapshotRow {
  std::string comm;
  std::string args;
  std::uint32_t pid = 0;
  std::uint32_t ppid = 0;
  bool operator==(const ProcessSnapshotRow&) const = default;
};

// The host's table now: the kernel's short name and the command line of each
// process.
std::vector<ProcessSnapshotRow> snapshot_process_rows();

bool is_node_process(std::string_view comm);
bool is_engine_process_row(std::string_view engine, const ProcessSnapshotRow& row);

// From a listing already taken (none: the table could not be read).
std::optional<RuntimeProcessDiagnostics> diagnostics_from_rows(const std::vector<ProcessSnapshotRow>* rows,
                                                               std::uint32_t pid);
std::optional<RuntimeProcessDiagnostics> snapshot_process_diagnostics(std::uint32_t pid);
RuntimeProcessDiagnostics merge_process_diagnostics(const std::vector<std::uint32_t>& pids, std::string_view kind);

// "codex" then "claude"; own_pid is this application's process.
std::vector<RuntimeEngineObservability> build_engine_observability(
    const std::vector<RuntimePoolRow>& rows, const std::vector<ProcessSnapshotRow>* table, std::uint32_t own_pid);
std::vector<RuntimeEngineObservability> build_engine_observability(const std::vector<RuntimePoolRow>& rows);

// Engine roots whose parent is own_pid and whose pid is not tracked, in
// listing order; none when the table cannot be read.
std::vector<std::uint32_t> untracked_engine_roots(const std::vector<ProcessSnapshotRow>& table,
                                                  std::string_view engine, const std::vector<std::uint32_t>& tracked,
                                                  std::uint32_t own_pid);
std::vector<std::uint32_t> current_host_untracked_engine_roots(std::string_view engine,
                                                                       const std::vector<std::uint32_t>& tracked);

// Outcome of ending a process tree.
struct TerminateOutcome {
  // A live process was signalled and is gone now: what the forced-kill and
  // cleaned counters count.
  bool ended = false;
  // Nothing to signal: already gone, or the pid now names another process.
  bool absent = false;
};

// Ends the tree of pid (process::terminate_recorded): SIGTERM, the grace
// period, SIGKILL, and waits until it is gone. Only while pid is still the
// process it was when this was called; never pid <= 1, this process or its
// group. An error when the process survives.
Result<TerminateOutcome> terminate_pid_tree(std::uint32_t pid);

// The same for a process recorded by an earlier run: the recorded process only
// while its start ticks match and the table shows it as an engine process of
// `engine`; the processes that carry its run marker in any case. A record
// without start ticks (written before they were kept) signals nothing.
Result<TerminateOutcome> terminate_recorded_engine_process(const std::vector<ProcessSnapshotRow>* table,
                                                           std::string_view engine,
                                                           const process::ProcessIdentity& recorded);

}  // namespace tolvex::runtime::process_diagnostics
