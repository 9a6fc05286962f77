#pragma once
// How the relationship scan records a relation between two files (one
// evidence record, an id and fingerprint from its ends and type), removes
// repeated findings as repair issues, and indexes the kept relations by file,
// by type, into hotspots and into module summaries.
//
//   push_relation(relations, "imports", from.id, to.id, "high", evidence(from.path, 3, line, started_at));
//   auto [kept, repairs] = dedupe_relations(std::move(relations));

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "project_map_api_contracts/types.h"
#include "types/json_codec.h"

namespace tolvex::project_map_relations {

inline constexpr std::string_view kRelationExtractorVersion = "project-map-relations-v1";

struct RelationEvidence {
  std::string path;
  std::uint64_t line = 0;
  std::string excerpt;
  std::string extractor_version;
  std::string observed_at;
};

struct FileRelation {
  std::string id;
  std::string source_file_id;
  std::string target_file_id;
  std::string relation_type;
  std::string type;
  std::string direction;
  std::string confidence;
  std::string source_kind;
  std::vector<RelationEvidence> evidence;
  std::string fingerprint;
};

struct FileRelationIndex {
  std::vector<std::string> incoming;
  std::vector<std::string> outgoing;
  std::vector<std::string> tests;
  std::vector<std::string> specs;
  std::vector<std::string> styles;
  std::vector<std::string> bridge_targets;
};

// "rel-" and the stable hash of "source>type>target".
std::string relation_id(std::string_view source_file_id, std::string_view target_file_id,
                        std::string_view relation_type);

}  // namespace tolvex::project_map_relations

TOLVEX_DECLARE_RECORD(tolvex::project_map_relations::RelationEvidence);
TOLVEX_DECLARE_RECORD(tolvex::project_map_relations::FileRelation);
TOLVEX_DECLARE_RECORD(tolvex::project_map_relations::FileRelationIndex);

namespace tolvex::project_map_relations::relation_resolution {

// The observed text trimmed and cut to 180 characters.
RelationEvidence evidence(std::string_view path, std::uint64_t line, std::string_view observed,
                          std::string_view observed_at);
void push_relation(std::vector<FileRelation>& relations, std::string_view relation_type,
                   std::string_view source_file_id, std::string_view target_file_id, std::string_view confidence,
                   RelationEvidence observed);

// The first of each fingerprint is kept; every later one becomes a
// "duplicate-relation" repair issue (a generic object, keys in byte order).
std::pair<std::vector<FileRelation>, std::vector<nlohmann::json>> dedupe_relations(std::vector<FileRelation> relations);

struct RelationIndexes {
  std::map<std::string, FileRelationIndex> by_file;
  std::map<std::string, std::vector<std::string>> by_type;
  std::vector<nlohmann::json> hotspots;  // files with 6 or more relation ends, highest first
  std::vector<nlohmann::json> modules;   // ModuleSummary objects by label
};
RelationIndexes build_indexes(const std::vector<project_map_api_contracts::ScannedFile>& files,
                              const std::vector<FileRelation>& relations);

}  // namespace tolvex::project_map_relations::relation_resolution
