/*
 * Turns observed links between files into relation records, removes repeats and derives the lookup
 * tables, hotspots and module summaries from them. Source, type and target together identify a
 * relation: push_relation builds both id and fingerprint from them, and dedupe_relations compares
 * the fingerprints. build_indexes counts every relation it is given, so duplicates have to be
 * removed before it runs. The record schemas at the end tie the struct members to their camelCase
 * field names.
 */
#include "project_map_relations/relation_resolution/relations.h"

#include <algorithm>
#include <set>

#include <nlohmann/json.hpp>

#include "core/unicode.h"
#include "project_map_relations/file_classification/file_classification.h"
#include "project_map_relations/scan.h"

namespace tolvex::project_map_relations {

namespace {
constexpr std::size_t kExcerptCharacters = 180;
// Lowest number of relation ends at which a file is listed as a hotspot; a file with exactly 6 is
// included.
constexpr std::size_t kHotspotEnds = 6;

// Joins the parts in reading order, as in "a>imports>b". Direction matters: the same link from b
// to a has another fingerprint.
std::string fingerprint_of(std::string_view source, std::string_view type, std::string_view target) {
  std::string out(source);
  out += '>';
  out += type;
  out += '>';
  out += target;
  return out;
}
}  // namespace

// Takes the target before the type, while fingerprint_of takes the type before the target. All are
// string views, so the compiler does not notice a swap. The id depends on these three values
// alone, so repeated sightings of one relation share it.
std::string relation_id(std::string_view source_file_id, std::string_view target_file_id,
                        std::string_view relation_type) {
  return "rel-" + stable_hash(fingerprint_of(source_file_id, relation_type, target_file_id));
}

}  // namespace tolvex::project_map_relations

namespace tolvex::project_map_relations::relation_resolution {

RelationEvidence evidence(std::string_view path, std::uint64_t line, std::string_view observed,
                          std::string_view observed_at) {
  std::string_view text = unicode::trim(observed);
  // Cut at a character boundary: 180 characters, not bytes.
  std::size_t bytes = 0;
  for (std::size_t chars = 0; bytes < text.size() && chars < kExcerptCharacters; ++chars) {
    auto lead = static_cast<unsigned char>(text[bytes]);
    // The lead byte of a UTF-8 sequence tells its length: 0xC3 starts two bytes, 0xE2 three, 0xF0
    // four. Stepping by whole sequences keeps the cut from splitting a character.
    bytes += lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
  }
  // An incomplete last sequence can carry bytes past the end, as a lone 0xE2 counts as three, so
  // the length is capped at the size of the text.
  return RelationEvidence{.path = std::string(path),
                          .line = line,
                          .excerpt = std::string(text.substr(0, std::min(bytes, text.size()))),
                          .extractor_version = std::string(kRelationExtractorVersion),
                          .observed_at = std::string(observed_at)};
}

// Appends without looking for an equal relation; that is left to dedupe_relations. The type is
// stored twice, as relation_type and as type, and both must stay equal.
void push_relation(std::vector<FileRelation>& relations, std::string_view relation_type,
                   std::string_view source_file_id, std::string_view target_file_id, std::string_view confidence,
                   RelationEvidence observed) {
  FileRelation relation{.id = relation_id(source_file_id, target_file_id, relation_type),
                        .source_file_id = std::string(source_file_id),
                        .target_file_id = std::string(target_file_id),
                        .relation_type = std::string(relation_type),
                        .type = std::string(relation_type),
                        .direction = "forward",
                        .confidence = std::string(confidence),
                        .source_kind = "deterministic",
                        .evidence = {std::move(observed)},
                        .fingerprint = fingerprint_of(source_file_id, relation_type, target_file_id)};
  relations.push_back(std::move(relation));
}

// Keeps the first relation of each fingerprint, in input order and with its own evidence. The
// evidence of later ones is not merged; each leaves a repair entry instead, so three equal
// relations give one kept and two repairs.
std::pair<std::vector<FileRelation>, std::vector<nlohmann::json>> dedupe_relations(std::vector<FileRelation> relations) {
  std::vector<FileRelation> kept;
  std::vector<nlohmann::json> repairs;
  std::set<std::string> seen;
  for (auto& relation : relations) {
    if (seen.insert(relation.fingerprint).second) {
      kept.push_back(std::move(relation));
      continue;
    }
    // A duplicate has not been moved from, so its fields can still be read here. The path is null
    // when it carries no evidence.
    repairs.push_back(nlohmann::json{
        {"id", "repair-" + stable_hash(relation.fingerprint)},
        {"kind", "duplicate-relation"},
        {"severity", "info"},
        {"message", "Duplicate deterministic relationship was quarantined."},
        {"fileId", relation.source_file_id},
        {"relationId", relation.id},
        {"path", relation.evidence.empty() ? nlohmann::json() : nlohmann::json(relation.evidence.front().path)},
        {"action", "quarantined"}});
  }
  return {std::move(kept), std::move(repairs)};
}

RelationIndexes build_indexes(const std::vector<project_map_api_contracts::ScannedFile>& files,
                              const std::vector<FileRelation>& relations) {
  RelationIndexes out;
  // Gives each file an entry up front, so a file without relations still appears, with empty
  // lists. It also lets the lookups below tell scanned files from other ids.
  for (const auto& file : files) out.by_file.try_emplace(file.id);
  std::map<std::string, std::uint64_t> ends;
  for (const auto& r : relations) {
    out.by_type[r.relation_type].push_back(r.id);
    if (auto it = out.by_file.find(r.source_file_id); it != out.by_file.end()) {
      it->second.outgoing.push_back(r.id);
      if (r.relation_type == "tested_by") it->second.tests.push_back(r.target_file_id);
      if (r.relation_type == "styled_by") it->second.styles.push_back(r.target_file_id);
      if (r.relation_type == "bridges_to") it->second.bridge_targets.push_back(r.target_file_id);
    }
    if (auto it = out.by_file.find(r.target_file_id); it != out.by_file.end()) it->second.incoming.push_back(r.id);
    // Counts both ends, also for ids that are not in files. A relation from a file to itself adds
    // 2.
    ++ends[r.source_file_id];
    ++ends[r.target_file_id];
  }
  std::vector<std::pair<std::string, std::uint64_t>> hot;
  for (const auto& [id, count] : ends)
    if (count >= kHotspotEnds) hot.emplace_back(id, count);
  // hot starts in id order, as it comes from a sorted map, and the stable sort keeps that order
  // among equal scores. The output is therefore the same from run to run.
  std::stable_sort(hot.begin(), hot.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  for (const auto& [id, count] : hot)
    out.hotspots.push_back(nlohmann::json{{"fileId", id},
                                          {"reason", "many-dependents"},
                                          {"score", count},
                                          {"rationale", "File participates in many deterministic relationships."}});

  std::map<std::string, std::vector<std::string>> groups;
  // One pass over the relations: each counts once for the module of either
  // end (once when both ends share it).
  std::unordered_map<std::string_view, const std::string*> label_of;
  for (const auto& file : files) {
    // The address of a std::map key stays valid while more labels are added, so label_of can point
    // at it. The keys of label_of are views into the ids of files, which outlives them.
    auto [it, added] = groups.try_emplace(file_classification::module_label(file.path));
    it->second.push_back(file.id);
    label_of[file.id] = &it->first;
  }
  // Keyed by the address of the label, not its text. That works because each label exists once, as
  // a key of groups.
  std::unordered_map<const std::string*, std::uint64_t> counts;
  for (const auto& r : relations) {
    auto source = label_of.find(r.source_file_id);
    auto target = label_of.find(r.target_file_id);
    const std::string* a = source == label_of.end() ? nullptr : source->second;
    const std::string* b = target == label_of.end() ? nullptr : target->second;
    if (a) ++counts[a];
    // The pointer comparison stops a relation within one module from counting twice. Between
    // modules A and B it adds one to each.
    if (b && b != a) ++counts[b];
  }
  // label has to be a reference to the key inside groups: the address of a copy would not be found
  // in counts, and relationCount would come out as 0.
  for (const auto& [label, ids] : groups) {
    auto count = counts.find(&label);
    out.modules.push_back(nlohmann::json{{"id", "module-" + stable_hash(label)},
                                         {"label", label},
                                         {"fileIds", ids},
                                         {"fileCount", ids.size()},
                                         {"relationCount", count == counts.end() ? 0 : count->second}});
  }
  return out;
}

}  // namespace tolvex::project_map_relations::relation_resolution

namespace tolvex::types {

using namespace tolvex::project_map_relations;

const RecordSchema& RecordTraits<RelationEvidence>::schema() {
  using P = RelationEvidence;
  // Built on the first call and kept for the rest of the program, so the returned reference stays
  // valid. The initialization of a local static is thread-safe.
  static const RecordSchema schema = make_record_schema<P>(
      "RelationEvidence",
      {field<&P::path>("path", Presence::Required), field<&P::line>("line", Presence::Required),
       field<&P::excerpt>("excerpt", Presence::Required),
       field<&P::extractor_version>("extractorVersion", Presence::Required),
       field<&P::observed_at>("observedAt", Presence::Required)});
  return schema;
}

const RecordSchema& RecordTraits<FileRelation>::schema() {
  using P = FileRelation;
  // Carries both relationType and type, matching the two members that push_relation fills with the
  // same value.
  static const RecordSchema schema = make_record_schema<P>(
      "FileRelation",
      {field<&P::id>("id", Presence::Required), field<&P::source_file_id>("sourceFileId", Presence::Required),
       field<&P::target_file_id>("targetFileId", Presence::Required),
       field<&P::relation_type>("relationType", Presence::Required), field<&P::type>("type", Presence::Required),
       field<&P::direction>("direction", Presence::Required), field<&P::confidence>("confidence", Presence::Required),
       field<&P::source_kind>("sourceKind", Presence::Required), field<&P::evidence>("evidence", Presence::Required),
       field<&P::fingerprint>("fingerprint", Presence::Required)});
  return schema;
}

// Describes one entry of by_file: the incoming and outgoing lists hold relation ids, whereas
// tests, styles and bridgeTargets hold the ids of target files.
const RecordSchema& RecordTraits<FileRelationIndex>::schema() {
  using P = FileRelationIndex;
  static const RecordSchema schema = make_record_schema<P>(
      "FileRelationIndex",
      {field<&P::incoming>("incoming", Presence::Required), field<&P::outgoing>("outgoing", Presence::Required),
       field<&P::tests>("tests", Presence::Required), field<&P::specs>("specs", Presence::Required),
       field<&P::styles>("styles", Presence::Required), field<&P::bridge_targets>("bridgeTargets", Presence::Required)});
  return schema;
}

}  // namespace tolvex::types
