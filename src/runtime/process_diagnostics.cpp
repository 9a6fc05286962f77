/*
 * Links a flat process listing into parent and child trees, counts those trees, sorts engine roots
 * by who started them, and ends a tree on request. The counting and sorting functions work on a
 * listing they are given, while thin wrappers take a fresh one and pass it on. Both terminate
 * functions first refuse certain pids, then settle which process identity is meant, and only then
 * signal.
 */
#include "runtime/process_diagnostics.h"

#include <unistd.h>

#include <algorithm>
#include <limits>
#include <unordered_map>
#include <unordered_set>

#include "core/process.h"
#include "core/strings.h"
#include "core/unicode.h"
#include "runtime/identity.h"

namespace tolvex::runtime::process_diagnostics {
namespace {

// Adds in 64 bits and then clamps, so a counter at 4294967295 plus 1 stays there instead of
// wrapping to 0.
std::uint32_t add_sat(std::uint32_t a, std::uint64_t b) {
  std::uint64_t sum = static_cast<std::uint64_t>(a) + b;
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(sum, std::numeric_limits<std::uint32_t>::max()));
}

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// Index over one listing. by_pid points into the vector given to the constructor, so that vector
// must outlive the Table and stay unchanged meanwhile.
struct Table {
  std::unordered_map<std::uint32_t, const ProcessSnapshotRow*> by_pid;
  std::unordered_map<std::uint32_t, std::vector<std::uint32_t>> children;

  explicit Table(const std::vector<ProcessSnapshotRow>& rows) {
    for (const auto& row : rows) {
      by_pid[row.pid] = &row;
      children[row.ppid].push_back(row.pid);
    }
  }

  // (total, node) over the tree rooted at pid; the root counts even when unlisted.
  std::pair<std::uint32_t, std::uint32_t> tree_counts(std::uint32_t root) const {
    std::uint32_t total = 0, node = 0;
    std::vector<std::uint32_t> stack{root};
    std::unordered_set<std::uint32_t> seen;
    while (!stack.empty()) {
      auto pid = stack.back();
      stack.pop_back();
      // Skipping a seen pid counts a repeated row once and ends the walk on a parent cycle. With
      // 11 under 10 and a node process 12 under 11, the result for 10 is {3, 1}.
      if (!seen.insert(pid).second) continue;
      total = add_sat(total, 1);
      if (auto it = by_pid.find(pid); it != by_pid.end() && is_node_process(it->second->comm)) node = add_sat(node, 1);
      if (auto it = children.find(pid); it != children.end())
        stack.insert(stack.end(), it->second.begin(), it->second.end());
    }
    return {total, node};
  }

  // Looks at the direct parent only. If pid 20 matches the engine and starts 21, which matches
  // too, only 20 is a root. A parent that is not in the listing counts as no engine.
  bool is_root(std::string_view engine, const ProcessSnapshotRow& row) const {
    if (!is_engine_process_row(engine, row)) return false;
    auto parent = by_pid.find(row.ppid);
    return parent == by_pid.end() || !is_engine_process_row(engine, *parent->second);
  }
};

std::uint32_t own_pid() { return static_cast<std::uint32_t>(::getpid()); }

Result<TerminateOutcome> terminate_identity(const process::ProcessIdentity& identity) {
  auto result = process::terminate_recorded(identity, kTerminateGrace.get());
  // Must come before the all_gone test: with nothing signalled there is no process whose end could
  // be judged.
  if (result.signalled.empty()) return TerminateOutcome{.ended = false, .absent = true};
  if (!result.all_gone) return Errf("process {} did not end after SIGKILL", identity.pid);
  return TerminateOutcome{.ended = true, .absent = false};
}

// For kill(2), group 0 is the caller's own group and a target of -1 is every process it may
// signal, so pids 0 and 1 must never get that far.
Status refuse_pid(std::uint32_t pid) {
  if (pid <= 1) return Errf("refusing to signal process group {}: it names no runtime", pid);
  if (pid == own_pid() || static_cast<pid_t>(pid) == ::getpgrp())
    return Errf("refusing to signal process group {}: it is this application's own", pid);
  return {};
}

}  // namespace

namespace {

// Joins argv with single spaces for text matching, so argument boundaries are lost. Arguments may
// hold any bytes, hence the conversion to valid UTF-8.
ProcessSnapshotRow snapshot_row(const process::ProcessIdentity& p) {
  ProcessSnapshotRow row{.comm = p.comm, .args = {}, .pid = static_cast<std::uint32_t>(p.pid),
                         .ppid = static_cast<std::uint32_t>(p.ppid)};
  for (const auto& a : p.argv) {
    if (!row.args.empty()) row.args += ' ';
    row.args += unicode::to_valid_utf8(a);
  }
  return row;
}

}  // namespace

std::vector<ProcessSnapshotRow> snapshot_process_rows() {
  std::vector<ProcessSnapshotRow> rows;
  for (const auto& p : process::list_processes()) rows.push_back(snapshot_row(p));
  return rows;
}

// Compares the whole name or the last path component: "/usr/bin/node" matches, "nodejs" does not.
bool is_node_process(std::string_view comm) {
  auto c = core::ascii_lower(comm);
  return c == "node" || c == "node.exe" || c.ends_with("/node") || c.ends_with("\\node.exe");
}

// The engine text may stand in the name or the arguments, so a codex script run by node is found
// too. "codex app-server" matches, "codex exec" does not. An engine that normalizes to neither
// name matches no row.
bool is_engine_process_row(std::string_view engine, const ProcessSnapshotRow& row) {
  auto name = identity::normalize_engine(engine);
  auto c = core::ascii_lower(row.comm);
  auto a = core::ascii_lower(row.args);
  if (name == "codex") return (contains(c, "codex") || contains(a, "codex")) && contains(a, "app-server");
  if (name == "claude") return (contains(c, "claude") || contains(a, "claude")) && !contains(a, "claude-agent-acp");
  return false;
}

std::optional<RuntimeProcessDiagnostics> diagnostics_from_rows(const std::vector<ProcessSnapshotRow>* rows,
                                                               std::uint32_t pid) {
  if (!rows) return std::nullopt;
  Table table(*rows);
  auto [total, node] = table.tree_counts(pid);
  RuntimeProcessDiagnostics d;
  d.root_processes = 1;
  d.total_processes = total;
  d.node_processes = node;
  // A single tree's node processes are put down as managed runtime; merge_process_diagnostics does
  // not read this field and picks a counter by kind.
  d.managed_runtime_processes = node;
  if (auto it = table.by_pid.find(pid); it != table.by_pid.end()) d.root_command = it->second->comm;
  return d;
}

std::optional<RuntimeProcessDiagnostics> snapshot_process_diagnostics(std::uint32_t pid) {
  auto rows = snapshot_process_rows();
  return diagnostics_from_rows(&rows, pid);
}

RuntimeProcessDiagnostics merge_process_diagnostics(const std::vector<std::uint32_t>& pids, std::string_view kind) {
  RuntimeProcessDiagnostics out;
  if (pids.empty()) return out;
  // One listing serves every pid.
  auto rows = snapshot_process_rows();
  std::uint32_t total = 0, node = 0;
  for (auto pid : pids) {
    auto one = diagnostics_from_rows(&rows, pid);
    if (!one) {
      total = add_sat(total, 1);
      continue;
    }
    total = add_sat(total, one->total_processes);
    node = add_sat(node, one->node_processes);
    // The first command found wins, so the order of pids matters.
    if (!out.root_command) out.root_command = one->root_command;
  }
  out.root_processes = add_sat(0, pids.size());
  out.total_processes = total;
  out.node_processes = node;
  if (kind == "managed-runtime") out.managed_runtime_processes = node;
  if (kind == "resume-helper") out.resume_helper_processes = node;
  if (kind == "orphan-residue") out.orphan_residue_processes = node;
  return out;
}

// The tracked_ numbers come from the pool's rows, the host_ and external_ numbers from the
// listing. With a null listing the latter keep their defaults.
std::vector<RuntimeEngineObservability> build_engine_observability(const std::vector<RuntimePoolRow>& rows,
                                                                   const std::vector<ProcessSnapshotRow>* listing,
                                                                   std::uint32_t own) {
  std::vector<RuntimeEngineObservability> out;
  std::optional<Table> table;
  if (listing) table.emplace(*listing);
  for (std::string_view engine : {"codex", "claude"}) {
    RuntimeEngineObservability o{.engine = std::string(engine)};
    std::unordered_set<std::uint32_t> tracked;
    for (const auto& row : rows) {
      if (identity::normalize_engine(row.identity.engine) != engine) continue;
      o.session_count = add_sat(o.session_count, 1);
      // Measured diagnostics win over a bare pid, which adds one root and one process. A row with
      // neither still counts as a session.
      if (row.process_diagnostics) {
        o.tracked_root_processes = add_sat(o.tracked_root_processes, row.process_diagnostics->root_processes);
        o.tracked_total_processes = add_sat(o.tracked_total_processes, row.process_diagnostics->total_processes);
        o.tracked_node_processes = add_sat(o.tracked_node_processes, row.process_diagnostics->node_processes);
      } else if (row.pid) {
        o.tracked_root_processes = add_sat(o.tracked_root_processes, 1);
        o.tracked_total_processes = add_sat(o.tracked_total_processes, 1);
      }
      if (row.pid) tracked.insert(*row.pid);
    }
    if (table) {
      for (const auto& row : *listing) {
        if (!table->is_root(engine, row)) continue;
        auto size = table->tree_counts(row.pid).first;
        // With own = 100, tracked root 200 under 100 is managed, untracked root 201 under 100 with
        // two children adds 1 root and 3 processes to unmanaged, and untracked root 300 under 1 is
        // external. A tracked root under another parent is left out.
        if (tracked.contains(row.pid)) {
          if (row.ppid == own) o.host_managed_root_processes = add_sat(o.host_managed_root_processes, 1);
        } else if (row.ppid == own) {
          o.host_unmanaged_root_processes = add_sat(o.host_unmanaged_root_processes, 1);
          o.host_unmanaged_total_processes = add_sat(o.host_unmanaged_total_processes, size);
        } else {
          o.external_root_processes = add_sat(o.external_root_processes, 1);
          o.external_total_processes = add_sat(o.external_total_processes, size);
        }
      }
    }
    out.push_back(std::move(o));
  }
  return out;
}

std::vector<RuntimeEngineObservability> build_engine_observability(const std::vector<RuntimePoolRow>& rows) {
  auto listing = snapshot_process_rows();
  return build_engine_observability(rows, &listing, own_pid());
}

// Each candidate's parent is own, so if the row of own itself matches the engine, is_root fails
// for all of them and the result is empty.
std::vector<std::uint32_t> untracked_engine_roots(const std::vector<ProcessSnapshotRow>& listing,
                                                  std::string_view engine, const std::vector<std::uint32_t>& tracked,
                                                  std::uint32_t own) {
  Table table(listing);
  std::vector<std::uint32_t> out;
  for (const auto& row : listing) {
    if (row.ppid != own || std::ranges::find(tracked, row.pid) != tracked.end()) continue;
    if (table.is_root(engine, row)) out.push_back(row.pid);
  }
  return out;
}

std::vector<std::uint32_t> current_host_untracked_engine_roots(std::string_view engine,
                                                                       const std::vector<std::uint32_t>& tracked) {
  // Only our own children can be such roots: those and this process (their
  // parent, which a root must not be an engine process below) are all the
  // pass reads, not every process of the machine, while it runs idle.
  auto children = process::list_own_children();
  if (!children) return untracked_engine_roots(snapshot_process_rows(), engine, tracked, own_pid());
  std::vector<ProcessSnapshotRow> rows;
  for (const auto& child : *children) rows.push_back(snapshot_row(child));
  // This row serves only the parent test in is_root; it is not returned, as its ppid is not its
  // own pid. If it cannot be read, the parent counts as unlisted and the children still qualify.
  if (auto self = process::read_process_identity(static_cast<pid_t>(own_pid()))) rows.push_back(snapshot_row(*self));
  return untracked_engine_roots(rows, engine, tracked, own_pid());
}

Result<TerminateOutcome> terminate_pid_tree(std::uint32_t pid) {
  TRY(refuse_pid(pid));
  auto identity = process::read_process_identity(static_cast<pid_t>(pid));
  if (!identity) return TerminateOutcome{.ended = false, .absent = true};
  // A runtime we started carries its own spawn's marker.
  if (identity->ppid == ::getpid())
    identity->run_marker = process::process_env_var(identity->pid, process::kRunMarkerVariable).value_or("");
  return terminate_identity(*identity);
}

Result<TerminateOutcome> terminate_recorded_engine_process(const std::vector<ProcessSnapshotRow>* listing,
                                                           std::string_view engine,
                                                           const process::ProcessIdentity& recorded) {
  TRY(refuse_pid(static_cast<std::uint32_t>(recorded.pid)));
  // A row written before identities were kept names nothing for sure.
  if (recorded.start_ticks == 0) return TerminateOutcome{.ended = false, .absent = true};
  auto target = recorded;
  // The recorded process itself only while it still shows as that engine; what
  // carries its marker in any case.
  auto row = listing ? std::ranges::find(*listing, static_cast<std::uint32_t>(recorded.pid), &ProcessSnapshotRow::pid)
                     : std::vector<ProcessSnapshotRow>::const_iterator{};
  // The null test must come first, because without a listing row is only a placeholder iterator.
  // Pid 0 takes the recorded process out of the target and leaves its run marker, also when there
  // is no listing to confirm the engine.
  if (!listing || row == listing->end() || !is_engine_process_row(engine, *row)) target.pid = 0;
  return terminate_identity(target);
}

}  // namespace tolvex::runtime::process_diagnostics
