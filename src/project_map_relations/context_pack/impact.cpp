/*
 * Works out what a set of changed files touches and what to read for it. The changed paths are
 * mapped to file ids, the relations are walked for one and then two steps in either direction, and
 * the risk flags and the reading lists are drawn from the result. Sets and lists carry ids
 * throughout; paths appear only when the two JSON objects are built, where they are sorted and
 * cut. The reading step adds relation ids to the change scope, so it has to run before those ids
 * are moved into the pack.
 */
#include <algorithm>
#include <unordered_set>

#include <nlohmann/json.hpp>

#include "project_map_relations/context_pack/context_pack.h"
#include "project_map_relations/scan.h"

namespace tolvex::project_map_relations::context_pack {

using project_map_api_contracts::ScannedFile;

namespace {

// The first seven caps cut finished lists for the output. The last three limit how much is
// gathered in the first place.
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
  // Keeps the order of first sight, which decides the ids that survive when a provenance list is
  // cut. Fill it through push alone, or the set no longer matches the list.
  std::vector<std::string> list;
  IdSet seen;
  void push(const std::string& id) {
    if (seen.insert(id).second) list.push_back(id);
  }
};

bool role_in(std::string_view role, std::initializer_list<std::string_view> roles) {
  return std::find(roles.begin(), roles.end(), role) != roles.end();
}

// The id joins the kind of risk with a hash of the file id. For an unmapped path there is no file
// id, so the path itself is hashed and stored as fileId.
nlohmann::json risk(std::string_view prefix, std::string_view severity, std::string label, const std::string& file_id) {
  return nlohmann::json{{"id", std::string(prefix) + stable_hash(file_id)},
                        {"severity", severity},
                        {"label", std::move(label)},
                        {"fileId", file_id}};
}

// The pointer leads into the hotspot's JSON and is valid only as long as that value is unchanged.
// Null means there is no fileId string to use.
const std::string* hotspot_file_id(const nlohmann::json& hotspot) {
  if (!hotspot.is_object()) return nullptr;
  auto it = hotspot.find("fileId");
  return it != hotspot.end() && it->is_string() ? &it->get_ref<const std::string&>() : nullptr;
}

}  // namespace

void push_unique_id(std::vector<std::string>& list, std::string_view id) {
  if (std::find(list.begin(), list.end(), id) == list.end()) list.emplace_back(id);
}

// Ids without a scanned file drop out silently, so the result can be shorter than the id list even
// below the limit.
std::vector<std::string> sorted_paths_for_ids(const std::vector<std::string>& ids, const FilesById& by_id,
                                              std::size_t limit) {
  std::vector<std::string> paths;
  for (const auto& id : ids)
    if (auto it = by_id.find(id); it != by_id.end()) paths.push_back(it->second->path);
  std::sort(paths.begin(), paths.end());
  // Removes only neighbours that are equal, so it relies on the sort above.
  paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
  // The test matters because resize would pad a shorter list with empty paths.
  if (paths.size() > limit) paths.resize(limit);
  return paths;
}

namespace {

// The scanned files by id and by path.
struct FileIndex {
  // Points into the caller's vector of files, which must neither go away nor reallocate while the
  // index is in use.
  FilesById by_id;
  std::unordered_map<std::string, std::string> by_path;

  // An unknown id gives an empty role, which matches none of the role lists in use here.
  std::string_view role_of(const std::string& id) const {
    auto it = by_id.find(id);
    return it == by_id.end() ? std::string_view() : std::string_view(it->second->role);
  }
  // May return a reference to its own argument, so do not keep the result of a call made with a
  // temporary string.
  const std::string& path_or_id(const std::string& id) const {
    auto it = by_id.find(id);
    return it != by_id.end() ? it->second->path : id;
  }
};

FileIndex index_files(const std::vector<ScannedFile>& files) {
  FileIndex index;
  for (const auto& f : files) {
    // If two files share an id or a path, the later one wins.
    index.by_id[f.id] = &f;
    index.by_path[f.path] = f.id;
  }
  return index;
}

// The changed paths asked about, else the ones git reports.
std::vector<std::string> input_paths(const std::optional<std::vector<std::string>>& changed_files,
                                     const std::optional<std::filesystem::path>& git_root,
                                     const std::filesystem::path& scan_root) {
  // Absent and empty differ: an empty list means that nothing changed, and git is not asked.
  if (!changed_files) return git_status_changed_paths(git_root, scan_root);
  std::vector<std::string> input = *changed_files;
  std::sort(input.begin(), input.end());
  input.erase(std::unique(input.begin(), input.end()), input.end());
  return input;
}

// What a change reaches: the changed files, the files one relation away and
// those two away, with the relations that lead there.
struct ChangeScope {
  std::vector<std::string> unmapped;  // changed paths the scan does not hold
  // The three file lists do not overlap: direct leaves out changed files, and transitive leaves
  // out both.
  UniqueIds changed, direct, transitive, relations;
  IdSet changed_set, direct_set;
};

// Relations count in both directions. With A changed and the relations A to B, B to C and D to B,
// direct is B, transitive is C and D, and only the id of A to B is recorded here.
ChangeScope change_scope(const std::vector<std::string>& input, const FileIndex& index,
                         const std::vector<FileRelation>& relations) {
  ChangeScope scope;
  for (const auto& path : input) {
    if (auto it = index.by_path.find(path); it != index.by_path.end())
      scope.changed.push(it->second);
    else
      scope.unmapped.push_back(path);
  }
  // Both the member and the local name refer to this set, which must be complete before the
  // relations are walked.
  const auto& changed_set = scope.changed_set = IdSet(scope.changed.list.begin(), scope.changed.list.end());
  if (!changed_set.empty()) {
    for (const auto& r : relations) {
      const bool source = changed_set.contains(r.source_file_id);
      if (!source && !changed_set.contains(r.target_file_id)) continue;
      scope.relations.push(r.id);
      // When both ends changed, this picks the target, which is itself in the changed set: the
      // relation is recorded but no file is added.
      const std::string& other = source ? r.target_file_id : r.source_file_id;
      if (!changed_set.contains(other)) scope.direct.push(other);
    }
  }
  const auto& direct_set = scope.direct_set = IdSet(scope.direct.list.begin(), scope.direct.list.end());
  // A second pass is needed because a relation listed early may touch a file that the first pass
  // found only later.
  if (!direct_set.empty()) {
    for (const auto& r : relations) {
      const bool source = direct_set.contains(r.source_file_id);
      if (!source && !direct_set.contains(r.target_file_id)) continue;
      const std::string& other = source ? r.target_file_id : r.source_file_id;
      // Leaves out files already reached, including the way back from a direct file to the changed
      // one.
      if (changed_set.contains(other) || direct_set.contains(other)) continue;
      scope.transitive.push(other);
    }
  }
  return scope;
}

// Unmapped changed paths, hotspots the change touches, changed files no test
// relation covers.
nlohmann::json risk_flags(const ChangeScope& scope, const FileIndex& index, const std::vector<nlohmann::json>& hotspots,
                          const std::vector<FileRelation>& relations) {
  // The flags come in a fixed order: unmapped paths, then hotspots, then missing tests.
  auto flags = nlohmann::json::array();
  for (const auto& path : scope.unmapped)
    flags.push_back(
        risk("risk-unmapped-", "warning", "Changed file is not present in latest relationship scan: " + path, path));
  for (const auto& h : hotspots) {
    const std::string* id = hotspot_file_id(h);
    // A hotspot that is two relations away raises no flag.
    if (!id || (!scope.changed_set.contains(*id) && !scope.direct_set.contains(*id))) continue;
    flags.push_back(risk("risk-hotspot-", "warning",
                         "Hotspot participates in current change scope: " + index.path_or_id(*id), *id));
  }
  for (const auto& id : scope.changed.list) {
    if (role_in(index.role_of(id), {"test", "style", "config", "document", "manifest"})) continue;
    bool tested = false;
    // Walks the relations anew for each changed file, so the cost is the product of the two
    // counts; the break ends the walk at the first test found.
    for (const auto& r : relations) {
      const bool source = r.source_file_id == id;
      if (!source && r.target_file_id != id) continue;
      // Either sign is enough: a tested_by relation at either end, or any relation whose other end
      // has the test role.
      if (r.relation_type == "tested_by" || index.role_of(source ? r.target_file_id : r.source_file_id) == "test") {
        tested = true;
        break;
      }
    }
    if (tested) continue;
    flags.push_back(risk("risk-missing-test-", "info",
                         "No deterministic test relation found for changed file: " + index.path_or_id(id), id));
  }
  return flags;
}

// What to read for the change: the changed files and the first hotspots (else
// the first files of the main roles), the affected files, and the tests and
// contracts related to them. The relations met are added to the change's.
struct ReadingScope {
  UniqueIds must_read, related, tests, contracts;
};

// Takes the change scope by mutable reference, since it appends relation ids to it. Those found by
// the change itself stay in front and are the last to go when the list is cut.
ReadingScope reading_scope(const std::vector<ScannedFile>& files, const std::vector<FileRelation>& relations,
                           const std::vector<nlohmann::json>& hotspots, const FileIndex& index, ChangeScope& change) {
  ReadingScope reading;
  for (const auto& id : change.changed.list) reading.must_read.push(id);
  // The cap counts positions, not files added: a hotspot without a usable fileId still uses up one
  // of the eight.
  for (std::size_t i = 0; i < hotspots.size() && i < kMustReadHotspots; ++i)
    if (const std::string* id = hotspot_file_id(hotspots[i])) reading.must_read.push(*id);
  // The choice by role steps in only when neither the changes nor the hotspots gave an id. It
  // follows the order of the scanned files and stops after ten.
  if (reading.must_read.list.empty()) {
    std::size_t taken = 0;
    for (const auto& f : files) {
      if (taken == kMustReadByRole) break;
      if (!role_in(f.role, {"hook", "route", "service", "component", "controller"})) continue;
      reading.must_read.push(f.id);
      ++taken;
    }
  }
  for (const auto& id : change.direct.list) reading.related.push(id);
  for (const auto& id : change.transitive.list) reading.related.push(id);

  // Covers everything to be read, so relations of a plain hotspot or of a transitive file are
  // collected too, even when no changed file takes part in them.
  IdSet scope(reading.must_read.list.begin(), reading.must_read.list.end());
  scope.insert(reading.related.list.begin(), reading.related.list.end());
  if (!scope.empty()) {
    for (const auto& r : relations) {
      if (!scope.contains(r.source_file_id) && !scope.contains(r.target_file_id)) continue;
      change.relations.push(r.id);
      if (r.relation_type == "configures" || r.relation_type == "documents") {
        // Both ends go in, whatever their roles, since the relation type alone marks them as
        // contracts.
        reading.contracts.push(r.source_file_id);
        reading.contracts.push(r.target_file_id);
      } else if (r.relation_type == "tested_by") {
        // The test may sit at either end of the relation, so its role decides and not its
        // position.
        if (index.role_of(r.source_file_id) == "test") reading.tests.push(r.source_file_id);
        if (index.role_of(r.target_file_id) == "test") reading.tests.push(r.target_file_id);
      }
    }
  }
  // Adds up to twelve such files whether or not they relate to the change. The output sorts by
  // path before it cuts: 6 files from relations and 12 others make 18, of which the first 16 in
  // byte order stay.
  std::size_t contract_files = 0;
  for (const auto& f : files) {
    if (contract_files == kContractFiles) break;
    if (!role_in(f.role, {"config", "manifest", "document"})) continue;
    reading.contracts.push(f.id);
    ++contract_files;
  }
  return reading;
}

}  // namespace

std::pair<nlohmann::json, nlohmann::json> build_relationship_impact_and_context(
    const std::vector<ScannedFile>& files, const std::vector<FileRelation>& relations,
    const std::vector<nlohmann::json>& hotspots, const std::filesystem::path& scan_root,
    const std::optional<std::filesystem::path>& git_root,
    const std::optional<std::vector<std::string>>& changed_files, std::string_view scan_run_id,
    std::string_view started_at) {
  // The index borrows from `files`, and the id map is used until both objects are built.
  const FileIndex index = index_files(files);
  const auto& by_id = index.by_id;
  const std::vector<std::string> input = input_paths(changed_files, git_root, scan_root);
  ChangeScope change = change_scope(input, index, relations);
  auto flags = risk_flags(change, index, hotspots, relations);
  const ReadingScope reading = reading_scope(files, relations, hotspots, index, change);

  // The input and unmapped lists go out whole, while the affected lists are capped. The flags are
  // copied here because the pack below takes them over.
  nlohmann::json impact{{"schemaVersion", 1},
                        {"generatedAt", started_at},
                        {"inputFiles", input},
                        {"changedFiles", sorted_paths_for_ids(change.changed.list, by_id, kImpactChanged)},
                        {"directlyAffectedFiles", sorted_paths_for_ids(change.direct.list, by_id, kImpactAffected)},
                        {"transitivelyAffectedFiles", sorted_paths_for_ids(change.transitive.list, by_id, kImpactAffected)},
                        {"unmappedFiles", change.unmapped},
                        {"ignoredFiles", nlohmann::json::array()},
                        {"riskFlags", flags}};

  // Fills up with must-read ids first and related ids after them: 30 and 100 give all 30 and the
  // first 50. These ids keep their order of discovery, so they need not match the sorted paths in
  // the pack.
  std::vector<std::string> provenance_files;
  for (const auto* list : {&reading.must_read.list, &reading.related.list})
    for (const auto& id : *list)
      if (provenance_files.size() < kProvenanceIds) provenance_files.push_back(id);
  // Takes the ids out of the change scope, whose relation list must not be read after this.
  std::vector<std::string> provenance_relations = std::move(change.relations.list);
  if (provenance_relations.size() > kProvenanceIds) provenance_relations.resize(kProvenanceIds);
  nlohmann::json pack{{"schemaVersion", 1},
                      {"generatedAt", started_at},
                      {"mustReadFiles", sorted_paths_for_ids(reading.must_read.list, by_id, kMustRead)},
                      {"relatedFiles", sorted_paths_for_ids(reading.related.list, by_id, kRelated)},
                      {"testTargets", sorted_paths_for_ids(reading.tests.list, by_id, kTestTargets)},
                      {"contracts", sorted_paths_for_ids(reading.contracts.list, by_id, kContracts)},
                      {"riskFlags", std::move(flags)},
                      {"provenance",
                       {{"scanRunId", scan_run_id}, {"relationIds", provenance_relations}, {"fileIds", provenance_files}}}};
  return {std::move(impact), std::move(pack)};
}

}  // namespace tolvex::project_map_relations::context_pack
