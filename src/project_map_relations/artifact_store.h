#pragma once
// The relationship artifact store: one batch writer for the scan and the
// front end (path contract, ownership of the manifest and of the API contract
// files, optional backup, the old manifest removed first and the new one
// written last), and the two readers of the read command, which turn every
// problem into a `readErrors` entry.
//
//   TRY(write_relationship_snapshot_files(root, files, {.create_backup = true}));
//   auto value = read_json_with_errors(root_fd, "relations/latest.json", errors);

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/result.h"
#include "project_identity/project_identity.h"
#include "types/json_codec.h"

namespace tolvex::project_map_relations {

struct ProjectMapRelationshipWriteFile {
  std::string relative_path;
  std::string content;
};

// A file of the scan's batch whose text is made only when its turn to be
// written comes (and dropped after), so the large artifacts are never all
// held at once. Never the manifest or an API contract file, whose contents
// are checked before the first write.
struct DeferredWriteFile {
  std::string relative_path;
  std::function<std::string()> make;
};

struct ProjectMapRelationshipReadError {
  std::string path;
  std::string message;
};

struct WriteBatchOptions {
  bool create_backup = false;
  // Removed under the root lock before the first write, besides the old
  // manifest, which every batch removes: the scan's chunk files above its new
  // count.
  std::vector<std::string> remove_first;
};

Status validate_api_contract_storage_key_value(std::string_view storage_key, const nlohmann::json& value,
                                               std::string_view name);
Status validate_api_contract_storage_key_content(std::string_view storage_key, std::string_view content,
                                                 std::string_view name);

Status write_relationship_snapshot_files(const project_identity::StorageRoot& root,
                                         const std::vector<ProjectMapRelationshipWriteFile>& files,
                                         const WriteBatchOptions& options,
                                         const std::vector<DeferredWriteFile>& deferred = {});

// Readers below an open root (see path_safety::open_existing_root); a root
// descriptor of -1 reads as an empty root. Never fail; append at most one
// (two for the API contracts) entries.
std::optional<nlohmann::json> read_json_with_errors(int root_fd, std::string_view relative_path,
                                                    std::vector<ProjectMapRelationshipReadError>& errors);
std::optional<nlohmann::json> read_api_contracts_with_ownership(int root_fd, std::string_view storage_key,
                                                                std::vector<ProjectMapRelationshipReadError>& errors);

}  // namespace tolvex::project_map_relations

TOLVEX_DECLARE_RECORD(tolvex::project_map_relations::ProjectMapRelationshipWriteFile);
TOLVEX_DECLARE_RECORD(tolvex::project_map_relations::ProjectMapRelationshipReadError);
