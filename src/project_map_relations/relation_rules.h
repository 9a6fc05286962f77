#pragma once
// The relation stage of the relationship scan: the lookup tables, the symbol
// pass, the per-line rules (imports, exports, native command bridges, calls,
// document mentions), the file-name and layout conventions, then duplicate
// removal and the indexes.
//
//   auto stage = derive_relations(root, started_at, walk.files, walk.sources);

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "project_map_api_contracts/types.h"
#include "project_map_relations/relation_resolution/relations.h"
#include "project_map_relations/relation_resolution/symbols.h"

namespace tolvex::project_map_relations {

struct RelationStage {
  std::vector<RelationshipSymbol> symbols;
  std::vector<FileRelation> relations;        // kept after duplicate removal
  std::vector<nlohmann::json> repair_issues;  // the removed duplicates
  relation_resolution::RelationIndexes indexes;
};

RelationStage derive_relations(const std::filesystem::path& scan_root, std::string_view started_at,
                               const std::vector<project_map_api_contracts::ScannedFile>& files,
                               const std::vector<project_map_api_contracts::ScannedFileText>& sources);

}  // namespace tolvex::project_map_relations
