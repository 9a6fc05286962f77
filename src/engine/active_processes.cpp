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

ActiveProcessDiagnostics answer(bool measured, std::uint64_t sampled_at_ms, std::uint64_t total,
                                std::vector<WorkspaceRow> workspaces, std::vector<StaleCandidateRow> candidates,
                                std::optional<std::string_view> unsupported, std::string_view rationale) {
  return ActiveProcessDiagnostics{
      .measured = measured,
      .sampled_at_ms = sampled_at_ms,
      .total_active_process_count = total,
      .workspaces = std::move(workspaces),
      .unsupported_reason = unsupported ? std::optional<std::string>(*unsupported) : std::nullopt,
      .os_child_liveness = OsChildLiveness{.rationale = std::string(rationale)},
      .stale_child_candidates = std::move(candidates)};
}

}  // namespace

std::vector<StaleCandidate> collect_stale_child_candidates(const std::vector<WorkspaceEntry>& entries) {
  std::vector<StaleCandidate> out;
  for (const auto& entry : entries)
    for (const auto& process : entry.processes)
      if (process.registered_age_ms >= kStaleAgeMs) out.push_back({entry.workspace_id, entry.engine, process});
  return out;
}

ActiveProcessDiagnostics build_engine_active_process_diagnostics(std::uint64_t sampled_at_ms,
                                                                std::vector<WorkspaceEntry> entries,
                                                                const std::vector<StaleCandidate>& candidates) {
  std::stable_sort(entries.begin(), entries.end(),
                   [](const WorkspaceEntry& a, const WorkspaceEntry& b) { return a.workspace_id < b.workspace_id; });
  std::uint64_t total = 0;
  std::vector<WorkspaceRow> workspaces;
  for (const auto& entry : entries) {
    total += entry.processes.size();
    WorkspaceRow row{.workspace_id = entry.workspace_id,
                     .engine = std::string(engine_wire_name(entry.engine)),
                     .registered_active_processes = entry.processes};
    for (const auto& process : entry.processes) row.active_process_ids.push_back(process.pid);
    workspaces.push_back(std::move(row));
  }
  std::vector<StaleCandidateRow> stale;
  for (const auto& candidate : candidates)
    stale.push_back(StaleCandidateRow{.workspace_id = candidate.workspace_id,
                                      .engine = std::string(engine_wire_name(candidate.engine)),
                                      .pid = candidate.process.pid,
                                      .registered_age_ms = candidate.process.registered_age_ms});
  return answer(true, sampled_at_ms, total, std::move(workspaces), std::move(stale), std::nullopt, kLocalRationale);
}

ActiveProcessDiagnostics remote_engine_active_process_diagnostics(std::uint64_t sampled_at_ms) {
  return answer(false, sampled_at_ms, 0, {}, {}, kRemoteReason, kRemoteRationale);
}

}  // namespace tolvex::engine::active_processes

namespace tolvex::types {

namespace ap = engine::active_processes;

const RecordSchema& RecordTraits<ap::RegisteredProcess>::schema() {
  using R = ap::RegisteredProcess;
  static const RecordSchema schema = make_record_schema<R>(
      "RegisteredProcess", {field<&R::pid>("pid"), field<&R::registered_age_ms>("registeredAgeMs")});
  return schema;
}

const RecordSchema& RecordTraits<ap::WorkspaceRow>::schema() {
  using R = ap::WorkspaceRow;
  static const RecordSchema schema = make_record_schema<R>(
      "ActiveProcessWorkspace",
      {field<&R::workspace_id>("workspaceId"), field<&R::engine>("engine"),
       field<&R::active_process_ids>("activeProcessIds"),
       field<&R::registered_active_processes>("registeredActiveProcesses")});
  return schema;
}

const RecordSchema& RecordTraits<ap::StaleCandidateRow>::schema() {
  using R = ap::StaleCandidateRow;
  static const RecordSchema schema = make_record_schema<R>(
      "StaleChildCandidate",
      {field<&R::workspace_id>("workspaceId"), field<&R::engine>("engine"), field<&R::pid>("pid"),
       field<&R::registered_age_ms>("registeredAgeMs"), field<&R::stale_reason>("staleReason"),
       field<&R::progress_evidence>("progressEvidence")});
  return schema;
}

const RecordSchema& RecordTraits<ap::OsChildLiveness>::schema() {
  using R = ap::OsChildLiveness;
  static const RecordSchema schema = make_record_schema<R>(
      "OsChildLiveness",
      {field<&R::evidence_class>("evidenceClass"), field<&R::sampled_after_close_ms>("sampledAfterCloseMs"),
       field<&R::sampled_os_child_count>("sampledOsChildCount"), field<&R::sampler>("sampler"),
       field<&R::rationale>("rationale")});
  return schema;
}

const RecordSchema& RecordTraits<ap::ActiveProcessDiagnostics>::schema() {
  using R = ap::ActiveProcessDiagnostics;
  static const RecordSchema schema = make_record_schema<R>(
      "ActiveProcessDiagnostics",
      {field<&R::measured>("measured"), field<&R::sampled_at_ms>("sampledAtMs"),
       field<&R::total_active_process_count>("totalActiveProcessCount"), field<&R::workspaces>("workspaces"),
       field<&R::unsupported_reason>("unsupportedReason"), field<&R::os_child_liveness>("osChildLiveness"),
       field<&R::stale_child_candidates>("staleChildCandidates")});
  return schema;
}

}  // namespace tolvex::types
