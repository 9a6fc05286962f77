#pragma once
// The whole relationship scan: the walk, the relation stage, impact, context
// pack and API contracts, then the twenty-one artifacts written as one batch
// (the old manifest removed first, the new one written last).
//
//   auto answer = TRY(scan_workspace(entry, root, options));

#include <functional>
#include <string>

#include "core/result.h"
#include "project_identity/project_identity.h"
#include "project_map_relations/records.h"
#include "types/workspace.h"

namespace tolvex::project_map_relations {

// The scan's clock and run id; empty members use the real ones (tests pin
// them for golden artifacts).
struct ScanClock {
  std::function<std::string()> now;     // RFC 3339, "+00:00"
  std::function<std::string()> run_id;  // "relationship-scan-<uuid>"
};

Result<ProjectMapRelationshipScanResponse> scan_workspace(const types::WorkspaceEntry& entry,
                                                          const project_identity::StorageRoot& root,
                                                          const ProjectMapRelationshipScanOptions& options,
                                                          const ScanClock& clock = {});

}  // namespace tolvex::project_map_relations
