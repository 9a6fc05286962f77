#pragma once
// The engine children the sessions hold, per workspace and engine, as a
// diagnostic answer. Only what the sessions registered is reported: nothing
// samples the system's process table, and the answer says so.

#include <cstdint>
#include <string>
#include <vector>

#include <optional>

#include "engine/engine_types.h"
#include "types/json_codec.h"

namespace tolvex::engine::active_processes {

// Registered this long (or longer) makes a child a stale candidate.
inline constexpr std::uint64_t kStaleAgeMs = 300000;

struct RegisteredProcess {
  std::uint32_t pid = 0;
  std::uint64_t registered_age_ms = 0;  // always 0 for Claude
};

struct WorkspaceEntry {
  std::string workspace_id;
  EngineType engine = EngineType::Claude;
  std::vector<RegisteredProcess> processes;
};

struct StaleCandidate {
  std::string workspace_id;
  EngineType engine = EngineType::Claude;
  RegisteredProcess process;
};

// The answer's rows.
struct WorkspaceRow {
  std::string workspace_id;
  std::string engine;
  std::vector<std::uint32_t> active_process_ids;
  std::vector<RegisteredProcess> registered_active_processes;
};
struct StaleCandidateRow {
  std::string workspace_id;
  std::string engine;
  std::uint32_t pid = 0;
  std::uint64_t registered_age_ms = 0;
  std::string stale_reason = "diagnostics-only-candidate";
  std::string progress_evidence = "unsupported";
};
// What is known of the system's own children: nothing is sampled.
struct OsChildLiveness {
  std::string evidence_class = "unsupported";
  std::uint64_t sampled_after_close_ms = 0;
  std::optional<std::uint64_t> sampled_os_child_count;
  std::optional<std::string> sampler;
  std::string rationale;
};
struct ActiveProcessDiagnostics {
  bool measured = false;
  std::uint64_t sampled_at_ms = 0;
  std::uint64_t total_active_process_count = 0;
  std::vector<WorkspaceRow> workspaces;
  std::optional<std::string> unsupported_reason;
  OsChildLiveness os_child_liveness;
  std::vector<StaleCandidateRow> stale_child_candidates;
};

std::vector<StaleCandidate> collect_stale_child_candidates(const std::vector<WorkspaceEntry>& entries);
// The local answer: entries sorted by workspace id (stable), candidates as given.
ActiveProcessDiagnostics build_engine_active_process_diagnostics(std::uint64_t sampled_at_ms,
                                                               std::vector<WorkspaceEntry> entries,
                                                                const std::vector<StaleCandidate>& candidates);
// The answer in remote mode: nothing measured.
ActiveProcessDiagnostics remote_engine_active_process_diagnostics(std::uint64_t sampled_at_ms);

}  // namespace tolvex::engine::active_processes

TOLVEX_DECLARE_RECORD(tolvex::engine::active_processes::RegisteredProcess);
TOLVEX_DECLARE_RECORD(tolvex::engine::active_processes::WorkspaceRow);
TOLVEX_DECLARE_RECORD(tolvex::engine::active_processes::StaleCandidateRow);
TOLVEX_DECLARE_RECORD(tolvex::engine::active_processes::OsChildLiveness);
TOLVEX_DECLARE_RECORD(tolvex::engine::active_processes::ActiveProcessDiagnostics);
