#pragma once
// The engine children the sessions hold, per workspace and engine, as a
// diagnostic answer. Only what the sessions registered is reported: nothing
// samples the system's process table, and the answer says so.

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/engine_types.h"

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

std::vector<StaleCandidate> collect_stale_child_candidates(const std::vector<WorkspaceEntry>& entries);
// The local answer: entries sorted by workspace id (stable), candidates as given.
nlohmann::ordered_json build_engine_active_process_diagnostics(std::uint64_t sampled_at_ms,
                                                               std::vector<WorkspaceEntry> entries,
                                                               const std::vector<StaleCandidate>& candidates);
// The answer in remote mode: nothing measured.
nlohmann::ordered_json remote_engine_active_process_diagnostics(std::uint64_t sampled_at_ms);

}  // namespace tolvex::engine::active_processes
