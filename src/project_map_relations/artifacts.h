#pragma once
// The whole relationship scan: the walk, the relation stage, impact, context
// pack and API contracts, then the twenty-one artifacts written as one batch
// (the old manifest removed first, the new one written last).
//
//   auto answer = TRY(scan_workspace(entry, root, options));

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/result.h"
#include "project_identity/project_identity.h"
#include "project_map_relations/records.h"
#include "project_map_relations/relation_rules.h"
#include "project_map_relations/scan.h"
#include "types/workspace.h"

namespace tolvex::project_map_relations {

// The scan's clock and run id; empty members use the real ones (tests pin
// them for golden artifacts).
struct ScanClock {
  std::function<std::string()> now;     // RFC 3339, "+00:00"
  std::function<std::string()> run_id;  // "relationship-scan-<uuid>"
};

// What a scan finds before it writes anything: the walk (its texts already
// dropped), the relation stage, the git facts, impact, the context pack with
// its API contract summaries, and the API contract graph. scan_workspace
// writes the artifacts from it; the benchmark times it alone.
struct ScanStages {
  ScanWalkOptions walk_options;
  std::optional<std::vector<std::string>> changed;  // normalised; none when not asked
  ScanWalk walk;
  RelationStage stage;
  GitMetadata git;
  nlohmann::json impact;
  nlohmann::json pack;
  nlohmann::json graph;
};

// `git_root`: the folder of the workspace's repository (workspace_git_root),
// none when it has none; the git facts come from it alone.
Result<ScanStages> run_scan_stages(const std::filesystem::path& scan_root,
                                   const std::optional<std::filesystem::path>& git_root,
                                   const std::string& storage_key, const ProjectMapRelationshipScanOptions& options,
                                   const std::string& run_id, const std::string& started_at);

Result<ProjectMapRelationshipScanResponse> scan_workspace(const types::WorkspaceEntry& entry,
                                                          const project_identity::StorageRoot& root,
                                                          const ProjectMapRelationshipScanOptions& options,
                                                          const ScanClock& clock = {});

}  // namespace tolvex::project_map_relations
