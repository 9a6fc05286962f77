#pragma once
// The relation stage of the relationship scan: the lookup tables, the symbol
// pass, the per-line rules (imports, exports, native command bridges, calls,
// document mentions), the file-name and layout conventions, then duplicate
// removal and the indexes. The per-file passes run side by side over runs of
// files; their findings are checked against the ones before them in file
// order, so a repeat costs one lookup and is kept only as two indexes, and
// the stage is what one pass would make.
//
//   auto stage = derive_relations(root, started_at, walk.files, walk.sources);

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "project_map_api_contracts/types.h"
#include "project_map_relations/relation_resolution/relations.h"
#include "project_map_relations/relation_resolution/symbols.h"

namespace tolvex::project_map_relations {

// A finding removed as a repeat of a kept relation (same source id, type and
// target id): the file that found it again and the relation it repeats.
struct DuplicateRelation {
  std::uint32_t source_file = 0;  // index into the scan's file list
  std::uint32_t kept = 0;         // index into RelationStage::relations
};

struct RelationStage {
  std::vector<RelationshipSymbol> symbols;
  std::vector<FileRelation> relations;         // kept: the first finding of each fingerprint
  std::vector<DuplicateRelation> duplicates;  // one "duplicate-relation" repair issue each, in finding order
  relation_resolution::RelationIndexes indexes;
};

// The repair issue of one removed duplicate as the file writer writes a
// generic object (keys in byte order) that is an element of a list one level
// below the top: appended to `out` without building it first.
void append_duplicate_repair_issue(std::string& out, const FileRelation& kept,
                                   const project_map_api_contracts::ScannedFile& source);

RelationStage derive_relations(const std::filesystem::path& scan_root, std::string_view started_at,
                               const std::vector<project_map_api_contracts::ScannedFile>& files,
                               const std::vector<project_map_api_contracts::ScannedFileText>& sources);

}  // namespace tolvex::project_map_relations
