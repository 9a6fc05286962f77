#include <algorithm>
#include <unordered_set>

#include <nlohmann/json.hpp>

#include "project_map_relations/context_pack/context_pack.h"
#include "project_map_relations/scan.h"

namespace tolvex::project_map_relations::context_pack {

using project_map_api_contracts::ScannedFile;

namespace {

constexpr std::size_t kImpactChanged = 40;
constexpr std::size_t kImpactAffected = 80;
constexpr std::size_t kMustRead = 16;
constexpr std::size_t kRelated = 32;
constexpr std::size_t kTestTargets = 16;
constexpr std::size_t kContracts = 16;
constexpr std::size_t kProvenanceIds = 80;
constexpr std::size_t kMustReadHotspots = 8;
constexpr std::size_t kMustReadByRole = 10;
constexpr std::size_t kContractFiles = 12;

using IdSet = std::unordered_set<std::string>;

// An id list filled as push_unique_id fills it, with a set beside it so a
// list of many thousand relation ids does not cost a linear search per push.
struct UniqueIds {
  std::vector<std::string> list;
  IdSet seen;
  void push(const std::string& id) {
    if (seen.insert(id).second) list.push_back(id);
  }
};

bool role_in(std::string_view role, std::initializer_list<std::string_view> roles) {
  return std::find(roles.begin(), roles.end(), role) != roles.end();
}

nlohmann::json risk(std::string_view prefix, std::string_view severity, std::string label, const std::string& file_id) {
  return nlohmann::json{{"id", std::string(prefix) + stable_hash(file_id)},
                        {"severity", severity},
                        {"label", std::move(label)},
                        {"fileId", file_id}};
}

const std::string* hotspot_file_id(const nlohmann::json& hotspot) {
  if (!hotspot.is_object()) return nullptr;
  auto it = hotspot.find("fileId");
  return it != hotspot.end() && it->is_string() ? &it->get_ref<const std::string&>() : nullptr;
}

}  // namespace

void push_unique_id(std::vector<std::string>& list, std::string_view id) {
  if (std::find(list.begin(), list.end(), id) == list.end()) list.emplace_back(id);
}

std::vector<std::string> sorted_paths_for_ids(const std::vector<std::string>& ids, const FilesById& by_id,
                                              std::size_t limit) {
  std::vector<std::string> paths;
  for (const auto& id : ids)
    if (auto it = by_id.find(id); it != by_id.end()) paths.push_back(it->second->path);
  std::sort(paths.begin(), paths.end());
  paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
  if (paths.size() > limit) paths.resize(limit);
  return paths;
}

std::pair<nlohmann::json, nlohmann::json> build_relationship_impact_and_context(
    const std::vector<ScannedFile>& files, const std::vector<FileRelation>& relations,
    const std::vector<nlohmann::json>& hotspots, const std::filesystem::path& scan_root,
    const std::optional<std::vector<std::string>>& changed_files, std::string_view scan_run_id,
    std::string_view started_at) {
  FilesById by_id;
  std::unordered_map<std::string, std::string> by_path;
  for (const auto& f : files) {
    by_id[f.id] = &f;
    by_path[f.path] = f.id;
  }
  auto role_of = [&](const std::string& id) -> std::string_view {
    auto it = by_id.find(id);
    return it == by_id.end() ? std::string_view() : std::string_view(it->second->role);
  };

  std::vector<std::string> input;
  if (changed_files) {
    input = *changed_files;
    std::sort(input.begin(), input.end());
    input.erase(std::unique(input.begin(), input.end()), input.end());
  } else {
    input = git_status_changed_paths(scan_root);
  }

  std::vector<std::string> unmapped;
  UniqueIds changed_ids, direct_ids, transitive_ids, relation_ids, must_read_ids, related_ids, test_ids, contract_ids;
  const auto& changed = changed_ids.list;
  const auto& direct = direct_ids.list;
  const auto& transitive = transitive_ids.list;
  const auto& must_read = must_read_ids.list;
  const auto& related = related_ids.list;
  for (const auto& path : input) {
    if (auto it = by_path.find(path); it != by_path.end())
      changed_ids.push(it->second);
    else
      unmapped.push_back(path);
  }
  const IdSet changed_set(changed.begin(), changed.end());

  if (!changed_set.empty()) {
    for (const auto& r : relations) {
      const bool source = changed_set.contains(r.source_file_id);
      if (!source && !changed_set.contains(r.target_file_id)) continue;
      relation_ids.push(r.id);
      const std::string& other = source ? r.target_file_id : r.source_file_id;
      if (!changed_set.contains(other)) direct_ids.push(other);
    }
  }
  const IdSet direct_set(direct.begin(), direct.end());
  if (!direct_set.empty()) {
    for (const auto& r : relations) {
      const bool source = direct_set.contains(r.source_file_id);
      if (!source && !direct_set.contains(r.target_file_id)) continue;
      const std::string& other = source ? r.target_file_id : r.source_file_id;
      if (changed_set.contains(other) || direct_set.contains(other)) continue;
      transitive_ids.push(other);
    }
  }

  auto risk_flags = nlohmann::json::array();
  for (const auto& path : unmapped)
    risk_flags.push_back(risk("risk-unmapped-", "warning",
                              "Changed file is not present in latest relationship scan: " + path, path));
  for (const auto& h : hotspots) {
    const std::string* id = hotspot_file_id(h);
    if (!id || (!changed_set.contains(*id) && !direct_set.contains(*id))) continue;
    auto it = by_id.find(*id);
    risk_flags.push_back(risk("risk-hotspot-", "warning",
                              "Hotspot participates in current change scope: " +
                                  (it != by_id.end() ? it->second->path : *id),
                              *id));
  }
  for (const auto& id : changed) {
    if (role_in(role_of(id), {"test", "style", "config", "document", "manifest"})) continue;
    bool tested = false;
    for (const auto& r : relations) {
      const bool source = r.source_file_id == id;
      if (!source && r.target_file_id != id) continue;
      if (r.relation_type == "tested_by" || role_of(source ? r.target_file_id : r.source_file_id) == "test") {
        tested = true;
        break;
      }
    }
    if (tested) continue;
    auto it = by_id.find(id);
    risk_flags.push_back(risk("risk-missing-test-", "info",
                              "No deterministic test relation found for changed file: " +
                                  (it != by_id.end() ? it->second->path : id),
                              id));
  }

  for (const auto& id : changed) must_read_ids.push(id);
  for (std::size_t i = 0; i < hotspots.size() && i < kMustReadHotspots; ++i)
    if (const std::string* id = hotspot_file_id(hotspots[i])) must_read_ids.push(*id);
  if (must_read.empty()) {
    std::size_t taken = 0;
    for (const auto& f : files) {
      if (taken == kMustReadByRole) break;
      if (!role_in(f.role, {"hook", "route", "service", "component", "controller"})) continue;
      must_read_ids.push(f.id);
      ++taken;
    }
  }
  for (const auto& id : direct) related_ids.push(id);
  for (const auto& id : transitive) related_ids.push(id);

  IdSet scope(must_read.begin(), must_read.end());
  scope.insert(related.begin(), related.end());
  if (!scope.empty()) {
    for (const auto& r : relations) {
      if (!scope.contains(r.source_file_id) && !scope.contains(r.target_file_id)) continue;
      relation_ids.push(r.id);
      if (r.relation_type == "configures" || r.relation_type == "documents") {
        contract_ids.push(r.source_file_id);
        contract_ids.push(r.target_file_id);
      } else if (r.relation_type == "tested_by") {
        if (role_of(r.source_file_id) == "test") test_ids.push(r.source_file_id);
        if (role_of(r.target_file_id) == "test") test_ids.push(r.target_file_id);
      }
    }
  }
  std::size_t contract_files = 0;
  for (const auto& f : files) {
    if (contract_files == kContractFiles) break;
    if (!role_in(f.role, {"config", "manifest", "document"})) continue;
    contract_ids.push(f.id);
    ++contract_files;
  }

  nlohmann::json impact{{"schemaVersion", 1},
                        {"generatedAt", started_at},
                        {"inputFiles", input},
                        {"changedFiles", sorted_paths_for_ids(changed, by_id, kImpactChanged)},
                        {"directlyAffectedFiles", sorted_paths_for_ids(direct, by_id, kImpactAffected)},
                        {"transitivelyAffectedFiles", sorted_paths_for_ids(transitive, by_id, kImpactAffected)},
                        {"unmappedFiles", unmapped},
                        {"ignoredFiles", nlohmann::json::array()},
                        {"riskFlags", risk_flags}};

  std::vector<std::string> provenance_files;
  for (const auto* list : {&must_read, &related})
    for (const auto& id : *list)
      if (provenance_files.size() < kProvenanceIds) provenance_files.push_back(id);
  std::vector<std::string> provenance_relations = std::move(relation_ids.list);
  if (provenance_relations.size() > kProvenanceIds) provenance_relations.resize(kProvenanceIds);
  nlohmann::json pack{{"schemaVersion", 1},
                      {"generatedAt", started_at},
                      {"mustReadFiles", sorted_paths_for_ids(must_read, by_id, kMustRead)},
                      {"relatedFiles", sorted_paths_for_ids(related, by_id, kRelated)},
                      {"testTargets", sorted_paths_for_ids(test_ids.list, by_id, kTestTargets)},
                      {"contracts", sorted_paths_for_ids(contract_ids.list, by_id, kContracts)},
                      {"riskFlags", std::move(risk_flags)},
                      {"provenance",
                       {{"scanRunId", scan_run_id}, {"relationIds", provenance_relations}, {"fileIds", provenance_files}}}};
  return {std::move(impact), std::move(pack)};
}

}  // namespace tolvex::project_map_relations::context_pack
