#include "runtime/process_diagnostics.h"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <limits>
#include <unordered_map>
#include <unordered_set>

#include "core/process.h"
#include "core/strings.h"
#include "core/unicode.h"
#include "runtime/identity.h"

namespace tolvex::runtime::process_diagnostics {
namespace {

constexpr std::uint64_t kRecordedStartSlackMs = 2000;

std::uint32_t add_sat(std::uint32_t a, std::uint64_t b) {
  std::uint64_t sum = static_cast<std::uint64_t>(a) + b;
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(sum, std::numeric_limits<std::uint32_t>::max()));
}

std::optional<std::uint32_t> parse_u32(std::string_view word) {
  if (!word.empty() && word.front() == '+') word.remove_prefix(1);
  if (word.empty()) return std::nullopt;
  std::uint32_t v = 0;
  auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), v);
  if (ec != std::errc() || end != word.data() + word.size()) return std::nullopt;
  return v;
}

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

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
      if (!seen.insert(pid).second) continue;
      total = add_sat(total, 1);
      if (auto it = by_pid.find(pid); it != by_pid.end() && is_node_process(it->second->comm)) node = add_sat(node, 1);
      if (auto it = children.find(pid); it != children.end())
        stack.insert(stack.end(), it->second.begin(), it->second.end());
    }
    return {total, node};
  }

  bool is_root(std::string_view engine, const ProcessSnapshotRow& row) const {
    if (!is_engine_process_row(engine, row)) return false;
    auto parent = by_pid.find(row.ppid);
    return parent == by_pid.end() || !is_engine_process_row(engine, *parent->second);
  }
};

std::uint32_t own_pid() { return static_cast<std::uint32_t>(::getpid()); }

Result<TerminateOutcome> terminate_identity(const process::ProcessIdentity& identity) {
  auto result = process::terminate_if_same_process(identity, true, kTerminateGrace.get());
  if (!result.signalled) return TerminateOutcome{.ended = false, .absent = true};
  if (!result.gone) return Errf("process {} did not end after SIGKILL", identity.pid);
  return TerminateOutcome{.ended = true, .absent = false};
}

Status refuse_pid(std::uint32_t pid) {
  if (pid <= 1) return Errf("refusing to signal process group {}: it names no runtime", pid);
  if (pid == own_pid() || static_cast<pid_t>(pid) == ::getpgrp())
    return Errf("refusing to signal process group {}: it is this application's own", pid);
  return {};
}

}  // namespace

std::vector<ProcessSnapshotRow> parse_process_rows(std::string_view text) {
  std::vector<ProcessSnapshotRow> rows;
  while (!text.empty()) {
    auto nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
    std::vector<std::string_view> words;
    std::string_view rest = unicode::trim(line);
    while (!rest.empty()) {
      auto end = std::find_if(rest.begin(), rest.end(), [](char c) { return c == ' ' || c == '\t' || c == '\r'; });
      words.emplace_back(rest.data(), static_cast<std::size_t>(end - rest.begin()));
      rest.remove_prefix(static_cast<std::size_t>(end - rest.begin()));
      rest = unicode::trim_start(rest);
    }
    if (words.size() < 3) continue;
    auto pid = parse_u32(words[0]);
    auto ppid = parse_u32(words[1]);
    if (!pid || !ppid) continue;
    ProcessSnapshotRow row{.comm = std::string(words[2]), .args = {}, .pid = *pid, .ppid = *ppid};
    for (std::size_t i = 3; i < words.size(); ++i) {
      if (i > 3) row.args += ' ';
      row.args += words[i];
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

std::optional<std::vector<ProcessSnapshotRow>> snapshot_process_rows() {
  auto out = process::run({.argv = {"ps", "-axo", "pid=,ppid=,comm=,args="}, .output_cap = 16 * 1024 * 1024},
                          core::Deadline::after(kProcessListingTimeout.get()));
  if (!out || !out->status.success()) return std::nullopt;
  return parse_process_rows(unicode::to_valid_utf8(out->stdout_text));
}

bool is_node_process(std::string_view comm) {
  auto c = core::ascii_lower(comm);
  return c == "node" || c == "node.exe" || c.ends_with("/node") || c.ends_with("\\node.exe");
}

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
  d.managed_runtime_processes = node;
  if (auto it = table.by_pid.find(pid); it != table.by_pid.end()) d.root_command = it->second->comm;
  return d;
}

std::optional<RuntimeProcessDiagnostics> snapshot_process_diagnostics(std::uint32_t pid) {
  auto rows = snapshot_process_rows();
  return diagnostics_from_rows(rows ? &*rows : nullptr, pid);
}

RuntimeProcessDiagnostics merge_process_diagnostics(const std::vector<std::uint32_t>& pids, std::string_view kind) {
  RuntimeProcessDiagnostics out;
  if (pids.empty()) return out;
  // One listing serves every pid.
  auto rows = snapshot_process_rows();
  std::uint32_t total = 0, node = 0;
  for (auto pid : pids) {
    auto one = diagnostics_from_rows(rows ? &*rows : nullptr, pid);
    if (!one) {
      total = add_sat(total, 1);
      continue;
    }
    total = add_sat(total, one->total_processes);
    node = add_sat(node, one->node_processes);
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
  return build_engine_observability(rows, listing ? &*listing : nullptr, own_pid());
}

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
  auto listing = snapshot_process_rows();
  if (!listing) return {};
  return untracked_engine_roots(*listing, engine, tracked, own_pid());
}

Result<TerminateOutcome> terminate_pid_tree(std::uint32_t pid) {
  TRY(refuse_pid(pid));
  auto identity = process::read_process_identity(static_cast<pid_t>(pid));
  if (!identity) return TerminateOutcome{.ended = false, .absent = true};
  return terminate_identity(*identity);
}

Result<TerminateOutcome> terminate_recorded_engine_process(const std::vector<ProcessSnapshotRow>* listing,
                                                           std::string_view engine, std::uint32_t pid,
                                                           std::optional<std::uint64_t> started_at_ms) {
  TRY(refuse_pid(pid));
  TerminateOutcome absent{.ended = false, .absent = true};
  if (!listing || !started_at_ms) return absent;
  auto row = std::ranges::find(*listing, pid, &ProcessSnapshotRow::pid);
  if (row == listing->end() || !is_engine_process_row(engine, *row)) return absent;
  auto identity = process::read_process_identity(static_cast<pid_t>(pid));
  if (!identity) return absent;
  // A process that started after the recorded runtime is a later one that
  // reuses its pid.
  auto started = process::process_start_time_ms(*identity);
  if (!started || *started > *started_at_ms + kRecordedStartSlackMs) return absent;
  return terminate_identity(*identity);
}

}  // namespace tolvex::runtime::process_diagnostics
