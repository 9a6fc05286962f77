#include "engine/active_processes.h"

#include <algorithm>

namespace tolvex::engine::active_processes {

namespace {

constexpr std::string_view kLocalRationale =
    "Runtime does not ship a cross-platform OS child process sampler. Registry total_active_process_count=0 means no "
    "handles are registered; it does NOT prove OS processes have been reaped.";
constexpr std::string_view kRemoteRationale =
    "Remote backend mode does not have local runtime registry access; OS process liveness cannot be sampled.";
constexpr std::string_view kRemoteReason = "active process diagnostics are only available for local runtime sessions";

nlohmann::ordered_json evidence(std::string_view rationale) {
  nlohmann::ordered_json out;
  out["evidenceClass"] = "unsupported";
  out["sampledAfterCloseMs"] = 0;
  out["sampledOsChildCount"] = nullptr;
  out["sampler"] = nullptr;
  out["rationale"] = rationale;
  return out;
}

nlohmann::ordered_json answer(bool measured, std::uint64_t sampled_at_ms, std::uint64_t total,
                              nlohmann::ordered_json workspaces, nlohmann::ordered_json candidates,
                              std::optional<std::string_view> unsupported, std::string_view rationale) {
  nlohmann::ordered_json out;
  out["measured"] = measured;
  out["sampledAtMs"] = sampled_at_ms;
  out["totalActiveProcessCount"] = total;
  out["workspaces"] = std::move(workspaces);
  out["unsupportedReason"] = unsupported ? nlohmann::ordered_json(*unsupported) : nlohmann::ordered_json(nullptr);
  out["osChildLiveness"] = evidence(rationale);
  out["staleChildCandidates"] = std::move(candidates);
  return out;
}

}  // namespace

std::vector<StaleCandidate> collect_stale_child_candidates(const std::vector<WorkspaceEntry>& entries) {
  std::vector<StaleCandidate> out;
  for (const auto& entry : entries)
    for (const auto& process : entry.processes)
      if (process.registered_age_ms >= kStaleAgeMs) out.push_back({entry.workspace_id, entry.engine, process});
  return out;
}

nlohmann::ordered_json build_engine_active_process_diagnostics(std::uint64_t sampled_at_ms,
                                                               std::vector<WorkspaceEntry> entries,
                                                               const std::vector<StaleCandidate>& candidates) {
  std::stable_sort(entries.begin(), entries.end(),
                   [](const WorkspaceEntry& a, const WorkspaceEntry& b) { return a.workspace_id < b.workspace_id; });
  std::uint64_t total = 0;
  auto workspaces = nlohmann::ordered_json::array();
  for (const auto& entry : entries) {
    total += entry.processes.size();
    nlohmann::ordered_json row;
    row["workspaceId"] = entry.workspace_id;
    row["engine"] = engine_wire_name(entry.engine);
    auto ids = nlohmann::ordered_json::array();
    auto registered = nlohmann::ordered_json::array();
    for (const auto& process : entry.processes) {
      ids.push_back(process.pid);
      nlohmann::ordered_json item;
      item["pid"] = process.pid;
      item["registeredAgeMs"] = process.registered_age_ms;
      registered.push_back(std::move(item));
    }
    row["activeProcessIds"] = std::move(ids);
    row["registeredActiveProcesses"] = std::move(registered);
    workspaces.push_back(std::move(row));
  }
  auto stale = nlohmann::ordered_json::array();
  for (const auto& candidate : candidates) {
    nlohmann::ordered_json item;
    item["workspaceId"] = candidate.workspace_id;
    item["engine"] = engine_wire_name(candidate.engine);
    item["pid"] = candidate.process.pid;
    item["registeredAgeMs"] = candidate.process.registered_age_ms;
    item["staleReason"] = "diagnostics-only-candidate";
    item["progressEvidence"] = "unsupported";
    stale.push_back(std::move(item));
  }
  return answer(true, sampled_at_ms, total, std::move(workspaces), std::move(stale), std::nullopt, kLocalRationale);
}

nlohmann::ordered_json remote_engine_active_process_diagnostics(std::uint64_t sampled_at_ms) {
  return answer(false, sampled_at_ms, 0, nlohmann::ordered_json::array(), nlohmann::ordered_json::array(),
                kRemoteReason, kRemoteRationale);
}

}  // namespace tolvex::engine::active_processes
