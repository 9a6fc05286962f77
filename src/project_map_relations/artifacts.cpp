#include "project_map_relations/artifacts.h"

#include <functional>
#include <span>

#include <nlohmann/json.hpp>

#include "core/crypto.h"
#include "core/memory.h"
#include "core/time.h"
#include "core/unicode.h"
#include "project_map_api_contracts/builder.h"
#include "project_map_relations/artifact_store.h"
#include "project_map_relations/context_pack/context_pack.h"
#include "project_map_relations/path_safety/confined.h"
#include "project_map_relations/path_safety/path_contract.h"
#include "project_map_relations/relation_rules.h"
#include "project_map_relations/runs.h"
#include "project_map_relations/scan.h"
#include "project_map_relations/stale.h"
#include "types/json_io.h"
#include "types/json_writer.h"

namespace tolvex::project_map_relations {

namespace fs = std::filesystem;
using nlohmann::json;
using types::JsonForm;

namespace {

std::vector<std::string> normalized(const std::vector<std::string>& texts) {
  std::vector<std::string> out;
  for (const auto& t : texts)
    if (auto p = normalize_requested_scan_path(t)) out.push_back(std::move(*p));
  return out;
}

json member_or(const json& graph, const char* key, json fallback) {
  if (!graph.is_object()) return fallback;
  auto it = graph.find(key);
  return it != graph.end() ? *it : fallback;
}

std::uint64_t length_of(const json& value) { return value.is_array() ? value.size() : 0; }

// The length of a list member, without copying it.
std::uint64_t length_of_member(const json& graph, const char* key) {
  if (!graph.is_object()) return 0;
  auto it = graph.find(key);
  return it != graph.end() ? length_of(*it) : 0;
}

// Below this many items a list is written on the calling thread.
constexpr std::size_t kListInRunsFrom = 4096;

// One list text made in runs side by side, batches of `batch_weight` at a
// time (`reserve` bytes are set aside for it up front). make(begin, end)
// writes the items [begin, end) as the list of a text that holds nothing else
// but what is around the list (its first '[' opens the list, its last ']'
// closes it), at the list's depth in `outline`; `outline` is the whole text
// with the list empty ("[]" at list_at). The runs' elements are joined in item
// order, so the text is the one a single writer makes of every item, and each
// run's text is dropped once copied.
std::string list_in_runs(const std::string& outline, std::size_t list_at, const std::vector<std::uint64_t>& weights,
                         std::uint64_t batch_weight, std::size_t reserve,
                         const std::function<std::string(std::size_t, std::size_t)>& make) {
  std::string text;
  text.reserve(outline.size() + reserve);
  text.append(outline, 0, list_at + 1);  // up to the opening bracket
  bool first = true;
  std::string close;
  in_batches<std::string>(weights, batch_weight, make, [&](std::string run) {
    std::size_t open = run.find('[');
    std::size_t end = run.rfind(']');
    std::size_t last_break = run.rfind('\n', end);
    if (!first) text += ',';
    first = false;
    text.append(run, open + 1, last_break - open - 1);
    close.assign(run, last_break, end + 1 - last_break);
  });
  text += close;
  text.append(outline, list_at + 2);  // after the empty list
  // The runs' texts were made in the helper threads' heaps, which keep what
  // is freed: handed back, it does not sit beside the next, larger list.
  core::return_free_memory();
  return text;
}

// A record list in the file form, written in runs side by side when long.
template <class T>
std::string list_file_form(std::span<const T> items) {
  if (items.size() < kListInRunsFrom) return types::to_file_form(items);
  // Weighed by count, records of one kind being about the same size: a few
  // megabytes of text a batch, and the whole text sized from the first
  // records, so that it is never copied to grow.
  constexpr std::size_t kSample = 256;
  std::size_t sample = types::to_file_form(items.first(kSample)).size();
  std::size_t reserve = sample / kSample * items.size() + items.size() / 16 * (sample / kSample);
  return list_in_runs("[]", 0, std::vector<std::uint64_t>(items.size(), 1), 1 << 14, reserve,
                      [items](std::size_t begin, std::size_t end) {
                        return types::to_file_form(items.subspan(begin, end - begin));
                      });
}

// Chunk files an earlier, larger snapshot left in `folder`: every one but the
// single chunk this scan writes.
void stale_chunks(const project_identity::StorageRoot& root, std::string_view folder, std::vector<std::string>& out) {
  auto opened = path_safety::open_existing_root(root);
  if (!opened || !*opened) return;
  const int fd = (*opened)->get();
  for (const auto& name : path_safety::list_beneath(fd, fs::path(folder))) {
    std::string rel = std::string(folder) + "/" + name;
    if (path_safety::is_chunk_json_file(name) && name != "chunks-000.json" && path_safety::is_regular_beneath(fd, rel))
      out.push_back(std::move(rel));
  }
}


// What one scan found, for the documents written from it.
struct ScanFindings {
  const types::WorkspaceEntry& entry;
  const std::string& key;
  const std::string& run_id;
  const std::string& started_at;
  const std::string& completed_at;
  const ScanWalkOptions& walk_options;
  const std::optional<std::vector<std::string>>& changed;
  const GitMetadata& git;
  const ScanWalk& walk;
  const RelationStage& stage;
  const json& graph;  // the API contracts
};

// The figures of the summary documents and of the answer.
struct ScanCounts {
  std::uint64_t files = 0, relations = 0, endpoints = 0, groups = 0, adapters = 0, ignored = 0, repair_issues = 0;
  std::string scanned_root;
};

ScanCounts count_findings(const ScanFindings& f, const fs::path& scan_root) {
  return ScanCounts{.files = f.walk.files.size(),
                    .relations = f.stage.relations.size(),
                    .endpoints = length_of_member(f.graph, "endpoints"),
                    .groups = length_of_member(f.graph, "groups"),
                    .adapters = length_of_member(f.graph, "adapters"),
                    .ignored = f.walk.ignored_hints.size(),
                    .repair_issues = f.walk.repair_issues.size() + f.stage.duplicates.size(),
                    .scanned_root = normalize_path(scan_root.string())};
}

// The repair document: a tree with many repeated findings has hundreds of
// thousands of issues, each a small object, written in runs side by side.
std::string repair_document(const ScanFindings& f) {
  const auto& walk = f.walk;
  const auto& stage = f.stage;
  const std::size_t listed = walk.repair_issues.size();
  const std::size_t count = listed + stage.duplicates.size();
  // Each issue is about 330 bytes and its path.
  auto weight = [&](std::size_t i) -> std::uint64_t {
    return i < listed ? 340 : 340 + walk.files[stage.duplicates[i - listed].source_file].path.size();
  };
  auto write_issues = [&](types::JsonWriter& w, std::size_t begin, std::size_t end) {
    std::string issue;
    for (std::size_t i = begin; i < end; ++i) {
      if (i < listed) {
        w.json_value(walk.repair_issues[i]);
      } else {
        const auto& d = stage.duplicates[i - listed];
        issue.clear();
        append_duplicate_repair_issue(issue, stage.relations[d.kept], walk.files[d.source_file]);
        w.raw_value(issue);
      }
    }
  };
  // The whole text around the issues in [begin, end); without a time stamp
  // for a run, whose text around its list is dropped.
  auto document = [&](std::size_t begin, std::size_t end, bool whole) {
    std::size_t estimate = 4096;
    for (std::size_t i = begin; i < end; ++i) estimate += weight(i);
    std::string buffer;
    buffer.reserve(estimate);
    types::JsonWriter w(JsonForm::File, std::move(buffer));
    w.begin_object();
    if (whole) {
      w.key("generatedAt");
      w.string_value(f.started_at);
    }
    w.key("issues");
    w.begin_array();
    write_issues(w, begin, end);
    w.end_array();
    if (whole) {
      w.key("schemaVersion");
      w.int_value(1);
    }
    w.end_object();
    return w.take();
  };
  if (count < kListInRunsFrom) return document(0, count, true);
  std::string outline = document(0, 0, true);
  std::size_t list_at = outline.find("\"issues\": []");
  std::vector<std::uint64_t> weights(count);
  std::uint64_t bytes = 0;
  for (std::size_t i = 0; i < count; ++i) bytes += weights[i] = weight(i);
  return list_in_runs(outline, list_at + std::string_view("\"issues\": ").size(), weights, 4 << 20, bytes,
                      [&](std::size_t begin, std::size_t end) { return document(begin, end, false); });
}

// The small documents of the snapshot, in the order they are written.
std::vector<ProjectMapRelationshipWriteFile> summary_documents(const ScanFindings& f, const ScanCounts& counts,
                                                               const json& impact, const json& pack) {
  const auto& entry = f.entry;
  const auto& key = f.key;
  const auto& run_id = f.run_id;
  const auto& started_at = f.started_at;
  const auto& completed_at = f.completed_at;
  const auto& walk = f.walk;
  const auto& walk_options = f.walk_options;
  const auto& changed = f.changed;
  const auto& stage = f.stage;
  const auto& git = f.git;
  const auto& graph = f.graph;
  const std::uint64_t file_count = counts.files;
  const std::uint64_t relation_count = counts.relations;
  const std::uint64_t endpoint_count = counts.endpoints;
  const std::uint64_t group_count = counts.groups;
  const std::uint64_t adapter_count = counts.adapters;
  const std::uint64_t ignored_count = counts.ignored;
  const std::uint64_t repair_count = counts.repair_issues;
  const std::string& scanned_root = counts.scanned_root;

  json endpoints = member_or(graph, "endpoints", json::array());
  json groups = member_or(graph, "groups", json::array());
  json schemas = member_or(graph, "schemas", json::array());
  json chains = member_or(graph, "callChains", json::array());
  json adapters = member_or(graph, "adapters", json::array());
  json fingerprint = member_or(graph, "workspaceFingerprint", nullptr);
  json stale = member_or(graph, "stale", nullptr);
  json repair = member_or(graph, "repair", nullptr);
  json skipped = member_or(graph, "skipped", json::array());

  json manifest{{"apiBranch",
                 {{"adapterCount", adapter_count},
                  {"endpointCount", endpoint_count},
                  {"groupCount", group_count},
                  {"repair", repair},
                  {"stale", stale},
                  {"status", "success"},
                  {"workspaceFingerprint", fingerprint}}},
                {"apiEndpointCount", endpoint_count},
                {"apiGroupCount", group_count},
                {"fileCount", file_count},
                {"generatedAt", started_at},
                {"gitCommitHash", text_or_null(git.commit_hash)},
                {"gitCommonRoot", text_or_null(git.common_root)},
                {"ignoredCount", ignored_count},
                {"projectName", entry.name},
                {"relationCount", relation_count},
                {"repairIssueCount", repair_count},
                {"scanRunId", run_id},
                {"scannedRoot", scanned_root},
                {"schemaVersion", 1},
                {"source", "deterministic-scan"},
                {"storageKey", key},
                {"workspaceId", entry.id},
                {"workspacePath", entry.path}};
  json layers = json::array();
  json languages = json::array();
  for (const auto& f : walk.files) {
    layers.push_back(f.layer);
    languages.push_back(f.language);
  }
  json profile{{"layers", std::move(layers)}, {"primaryLanguages", std::move(languages)}, {"schemaVersion", 1}};
  json run{{"apiBranch",
            {{"adapterCount", adapter_count},
             {"endpointCount", endpoint_count},
             {"groupCount", group_count},
             {"skipped", skipped},
             {"status", "success"}}},
           {"apiEndpointCount", endpoint_count},
           {"apiGroupCount", group_count},
           {"completedAt", completed_at},
           {"fileCount", file_count},
           {"ignoredCount", ignored_count},
           {"relationCount", relation_count},
           {"scanRunId", run_id},
           {"schemaVersion", 1},
           {"startedAt", started_at}};
  json scan{{"ignored", walk.ignored_hints},
            {"options",
             {{"changedFiles", changed.value_or(std::vector<std::string>{})},
              {"maxFiles", walk_options.max_files},
              {"requestedPaths", walk_options.paths}}},
            {"scanRunId", run_id},
            {"schemaVersion", 1}};
  json files_manifest{{"chunkCount", 1}, {"fileCount", file_count}, {"schemaVersion", 1}};
  json symbols_manifest{{"chunkCount", 1}, {"schemaVersion", 1}, {"symbolCount", stage.symbols.size()}};
  json modules{{"generatedAt", started_at},
               {"hotspots", stage.indexes.hotspots},
               {"modules", stage.indexes.modules},
               {"schemaVersion", 1}};
  json api_manifest{{"adapterCount", adapter_count},
                    {"chainCount", length_of(chains)},
                    {"endpointCount", endpoint_count},
                    {"generatedAt", started_at},
                    {"groupCount", group_count},
                    {"repair", repair},
                    {"scanRunId", run_id},
                    {"schemaCount", length_of(schemas)},
                    {"schemaVersion", 1},
                    {"source", "project-map-api-contract-scan"},
                    {"stale", stale},
                    {"storageKey", key},
                    {"workspaceFingerprint", fingerprint},
                    {"workspaceId", entry.id}};
  auto text = [](const json& value) { return types::write_json(value, JsonForm::File); };
  std::vector<ProjectMapRelationshipWriteFile> batch;
  batch.reserve(15);
  auto add = [&](std::string path, std::string content) { batch.push_back({std::move(path), std::move(content)}); };
  add("manifest.json", text(manifest));
  add("profile.json", text(profile));
  add("runs/latest.json", text(run));
  add("scans/latest.json", text(scan));
  add("files/manifest.json", text(files_manifest));
  add("symbols/manifest.json", text(symbols_manifest));
  add("modules/latest.json", text(modules));
  add("impact/latest.json", text(impact));
  add("context-packs/latest.json", text(pack));
  add("api-contracts/latest.json", text(graph));
  add("api-contracts/manifest.json", text(api_manifest));
  add("api-contracts/endpoints.json", text(endpoints));
  add("api-contracts/groups.json", text(groups));
  add("api-contracts/schemas.json", text(schemas));
  add("api-contracts/chains.json", text(chains));
  return batch;
}

}  // namespace

Result<ScanStages> run_scan_stages(const fs::path& scan_root, const std::optional<fs::path>& git_root,
                                   const std::string& storage_key, const ProjectMapRelationshipScanOptions& options,
                                   const std::string& run_id, const std::string& started_at) {
  ScanStages out{.walk_options = {.max_files = options.max_files.value_or(kDefaultScanMaxFiles),
                                  .include_ignored_hints = options.include_ignored_hints.value_or(true),
                                  .paths = normalized(options.paths.value_or(std::vector<std::string>{}))}};
  if (options.changed_files) out.changed = normalized(*options.changed_files);

  out.walk = TRY(walk_scan_files(scan_root, out.walk_options));
  auto& walk = out.walk;
  // The API contracts read the same texts as the relation stage and nothing
  // of it: they are built beside it.
  RunsInFlight<json> api(std::vector<std::uint64_t>{1}, [&](std::size_t, std::size_t) {
    return project_map_api_contracts::build_api_contract_artifact(walk.sources, storage_key, run_id, started_at,
                                                                  walk.ignored_hints);
  });
  out.stage = derive_relations(scan_root, started_at, walk.files, walk.sources);

  out.git = git_metadata(git_root);
  std::tie(out.impact, out.pack) = context_pack::build_relationship_impact_and_context(
      walk.files, out.stage.relations, out.stage.indexes.hotspots, scan_root, git_root, out.changed, run_id,
      started_at);
  out.graph = std::move(api.take().front());
  // The texts are no longer needed; the documents are built in memory.
  walk.sources.clear();
  walk.sources.shrink_to_fit();
  // Hand the freed texts back to the system: the allocator keeps them
  // otherwise, and the artifacts written next would come on top of them.
  core::return_free_memory();
  context_pack::enrich_context_pack_with_api_contracts(out.pack, out.graph);
  return out;
}

Result<ProjectMapRelationshipScanResponse> scan_workspace(const types::WorkspaceEntry& entry,
                                                          const project_identity::StorageRoot& root,
                                                          const ProjectMapRelationshipScanOptions& options,
                                                          const ScanClock& clock) {
  const fs::path scan_root(entry.path);
  std::error_code ec;
  if (!fs::is_directory(scan_root, ec))
    return Errf("Project map relationship scan root is not a directory: {}", scan_root.string());
  auto now = [&] { return clock.now ? clock.now() : now_rfc3339_utc(); };
  const std::string started_at = now();
  const std::string run_id = clock.run_id ? clock.run_id() : "relationship-scan-" + crypto::uuid_v4();

  auto found =
      TRY(run_scan_stages(scan_root, workspace_git_root(entry), root.storage_key, options, run_id, started_at));
  const std::string& key = root.storage_key;
  auto& walk = found.walk;
  auto& stage = found.stage;
  const auto& walk_options = found.walk_options;
  const auto& changed = found.changed;
  const auto& git = found.git;
  const json& impact = found.impact;
  const json& pack = found.pack;
  const json& graph = found.graph;
  const std::string completed_at = now();

  ScanFindings findings{.entry = entry,
                        .key = key,
                        .run_id = run_id,
                        .started_at = started_at,
                        .completed_at = completed_at,
                        .walk_options = walk_options,
                        .changed = changed,
                        .git = git,
                        .walk = walk,
                        .stage = stage,
                        .graph = graph};
  const ScanCounts counts = count_findings(findings, scan_root);
  auto batch = summary_documents(findings, counts, impact, pack);
  // The large ones are made one at a time as they are written.
  std::vector<DeferredWriteFile> deferred;
  deferred.push_back({"files/chunks-000.json", [&] {
                        return list_file_form(std::span<const project_map_api_contracts::ScannedFile>(walk.files));
                      }});
  deferred.push_back({"symbols/chunks-000.json",
                      [&] { return list_file_form(std::span<const RelationshipSymbol>(stage.symbols)); }});
  deferred.push_back({"relations/latest.json",
                      [&] { return list_file_form(std::span<const FileRelation>(stage.relations)); }});
  deferred.push_back({"relations/by-file.json", [&] { return types::to_file_form(stage.indexes.by_file); }});
  deferred.push_back({"relations/by-type.json", [&] { return types::to_file_form(stage.indexes.by_type); }});
  deferred.push_back({"repair/latest.json", [&] { return repair_document(findings); }});

  WriteBatchOptions write{.create_backup = true};
  stale_chunks(root, "files", write.remove_first);
  stale_chunks(root, "symbols", write.remove_first);
  TRY(write_relationship_snapshot_files(root, batch, write, deferred));

  return ProjectMapRelationshipScanResponse{
      .storage_key = key,
      .storage_dir = unicode::to_valid_utf8(root.path().string()),
      .scan_run_id = run_id,
      .generated_at = started_at,
      .scanned_root = counts.scanned_root,
      .file_count = counts.files,
      .relation_count = counts.relations,
      .api_endpoint_count = counts.endpoints,
      .api_group_count = counts.groups,
      .ignored_count = counts.ignored,
      .repair_issue_count = counts.repair_issues,
  };
}

}  // namespace tolvex::project_map_relations
