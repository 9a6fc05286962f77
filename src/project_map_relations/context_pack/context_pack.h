#pragma once
// What a change touches and what an agent should read first: the impact of
// the changed files (one and two relations away), the capped context pack
// built from it, and the API contract summary folded into that pack.
//
//   auto [impact, pack] = build_relationship_impact_and_context(files, relations, hotspots, root,
//                                                               git_root, changed, run_id, started_at);
//   enrich_context_pack_with_api_contracts(pack, graph);

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "project_map_api_contracts/types.h"
#include "project_map_relations/relation_resolution/relations.h"

namespace tolvex::project_map_relations::context_pack {

using FilesById = std::unordered_map<std::string, const project_map_api_contracts::ScannedFile*>;

// Appends `id` unless the list already holds it.
void push_unique_id(std::vector<std::string>& list, std::string_view id);

// The paths of the ids that name a file, sorted by bytes, unique, and then
// cut to `limit`: the kept paths are the first in byte order.
std::vector<std::string> sorted_paths_for_ids(const std::vector<std::string>& ids, const FilesById& by_id,
                                              std::size_t limit);

// (impact, context pack), both generic objects. `changed_files` absent: the
// changed files in `scan_root` of the repository at `git_root` (the
// workspace's, workspace_git_root of scan.h) stand in for it.
std::pair<nlohmann::json, nlohmann::json> build_relationship_impact_and_context(
    const std::vector<project_map_api_contracts::ScannedFile>& files, const std::vector<FileRelation>& relations,
    const std::vector<nlohmann::json>& hotspots, const std::filesystem::path& scan_root,
    const std::optional<std::filesystem::path>& git_root,
    const std::optional<std::vector<std::string>>& changed_files, std::string_view scan_run_id,
    std::string_view started_at);

// Sets `apiContracts` on an object pack when the graph has endpoints or
// groups: counts, the first 48 groups, 80 endpoints and 40 call chains.
void enrich_context_pack_with_api_contracts(nlohmann::json& context_pack, const nlohmann::json& graph);

}  // namespace tolvex::project_map_relations::context_pack
