/*
 * Writes a relationship snapshot as one batch and reads its JSON artifacts back, comparing
 * storageKey values both ways so that the files stay tied to one storage root. Writing normalises
 * and checks every path, checks the contents that carry ownership, moves manifest.json to the end
 * and only then hands the batch to write_batch. Reading works beneath an open root descriptor and
 * reports failures in the caller's error list, not as a returned error. Both directions use
 * storage_key_of, so a key counts as missing or matching by the same rule.
 */
#include "project_map_relations/artifact_store.h"

#include <algorithm>
#include <array>

#include <nlohmann/json.hpp>

#include "core/unicode.h"
#include "project_map_relations/path_safety/confined.h"
#include "project_map_relations/path_safety/path_contract.h"
#include "types/json_io.h"

namespace tolvex::project_map_relations {

namespace fs = std::filesystem;
namespace safety = path_safety;

namespace {

// Paths that write_batch is told to back up, in the same normalised form as the checked paths. The
// size is written out: with an entry removed but 19 kept, the array would end in an empty path,
// and with one added the build fails.
constexpr std::array<std::string_view, 19> kBackedUp = {
    "manifest.json",           "profile.json",               "runs/latest.json",
    "scans/latest.json",       "files/manifest.json",        "symbols/manifest.json",
    "relations/latest.json",   "relations/by-file.json",     "relations/by-type.json",
    "modules/latest.json",     "impact/latest.json",         "context-packs/latest.json",
    "api-contracts/latest.json", "api-contracts/manifest.json", "api-contracts/endpoints.json",
    "api-contracts/groups.json", "api-contracts/schemas.json", "api-contracts/chains.json",
    "repair/latest.json"};

// Exact, case-sensitive comparison, so pass the normalised path and not the caller's text. A new
// API contract file has to be listed here, or the write path treats it as an ordinary file that
// needs no ownership manifest.
bool is_api_contract_path(std::string_view rel) {
  return rel == "api-contracts/latest.json" || rel == "api-contracts/manifest.json" ||
         rel == "api-contracts/endpoints.json" || rel == "api-contracts/groups.json" ||
         rel == "api-contracts/schemas.json" || rel == "api-contracts/chains.json";
}

// The trimmed `storageKey` text of an object, empty when there is none.
std::string storage_key_of(const nlohmann::json& value) {
  if (!value.is_object()) return {};
  auto it = value.find("storageKey");
  // The type test must come before get_ref, which throws when the value is not a string. A
  // storageKey of 42 therefore reads as missing instead of raising an exception.
  if (it == value.end() || !it->is_string()) return {};
  // Returns a copy, so the result does not depend on the JSON value. Only the stored side is
  // trimmed: a stored " abc " matches the expected key abc, and a stored key of blanks alone
  // counts as missing.
  return std::string(unicode::trim(it->get_ref<const std::string&>()));
}

// Works like the API contract check further down but with messages of its own for the main
// manifest.
Status check_manifest(std::string_view content, std::string_view key) {
  auto value = types::parse_json_text(content);
  if (!value) return Errf("Failed to parse project map relationship manifest: {}", value.error());
  std::string found = storage_key_of(*value);
  // Tested before the comparison, so a missing key is refused even if the expected key is empty
  // too.
  if (found.empty()) return Err("Project map relationship manifest is missing storageKey.");
  if (found != key)
    return Errf("Project map relationship manifest ownership mismatch: expected {}, received {}.", key, found);
  return {};
}

// A negative descriptor means there is no root to look in and gives false without touching the
// disk.
bool exists_at(int root_fd, std::string_view rel) {
  return root_fd >= 0 && safety::is_regular_beneath(root_fd, fs::path(rel));
}

}  // namespace

// The shared end of both API contract checks: the writer reaches it through the text version
// below, the reader calls it with JSON it has already parsed. name only labels the messages.
Status validate_api_contract_storage_key_value(std::string_view storage_key, const nlohmann::json& value,
                                               std::string_view name) {
  std::string found = storage_key_of(value);
  if (found.empty()) return Errf("{} is missing storageKey.", name);
  if (found != storage_key) return Errf("{} ownership mismatch: expected {}, received {}.", name, storage_key, found);
  return {};
}

Status validate_api_contract_storage_key_content(std::string_view storage_key, std::string_view content,
                                                 std::string_view name) {
  auto value = types::parse_json_text(content);
  if (!value) return Errf("Failed to parse {}: {}", name, value.error());
  return validate_api_contract_storage_key_value(storage_key, *value, name);
}

// Checks everything first, so an error in the last file stops the call before write_batch has seen
// any of them. Files with content come in files; deferred ones bring a function that makes their
// content.
Status write_relationship_snapshot_files(const project_identity::StorageRoot& root,
                                         const std::vector<ProjectMapRelationshipWriteFile>& files,
                                         const WriteBatchOptions& options,
                                         const std::vector<DeferredWriteFile>& deferred) {
  // Exactly one of file and later is set. Both point into the caller's vectors, which must stay
  // unchanged until the call returns.
  struct Checked {
    std::string rel;
    const ProjectMapRelationshipWriteFile* file = nullptr;
    const DeferredWriteFile* later = nullptr;
  };
  std::vector<Checked> checked;
  bool has_manifest = false;
  bool has_api_file = false;
  bool has_api_manifest = false;
  for (const auto& file : files) {
    // TRY leaves the function with the error when the check fails. All later comparisons use the
    // normalised rel, so another spelling of manifest.json is still recognised as the manifest.
    auto rel = TRY(safety::validate_relative_relationship_path(file.relative_path));
    if (rel == "manifest.json") {
      TRY(check_manifest(file.content, root.storage_key));
      has_manifest = true;
    } else if (is_api_contract_path(rel)) {
      has_api_file = true;
      // Only the manifest and latest.json have their storageKey compared. The other four contract
      // files merely set has_api_file, which makes the manifest compulsory: endpoints.json without
      // it ends in the error after the loops.
      if (rel == "api-contracts/manifest.json") {
        TRY(validate_api_contract_storage_key_content(root.storage_key, file.content, rel));
        has_api_manifest = true;
      } else if (rel == "api-contracts/latest.json") {
        TRY(validate_api_contract_storage_key_content(root.storage_key, file.content, rel));
      }
    }
    // rel is moved from here, so this has to stay its last use in the loop.
    checked.push_back({std::move(rel), &file});
  }
  for (const auto& file : deferred) {
    auto rel = TRY(safety::validate_relative_relationship_path(file.relative_path));
    // Deferred content does not exist yet at this point, so its storageKey could not be compared.
    // Refusing these paths also means that has_manifest and has_api_manifest can be set only by
    // the first loop.
    if (rel == "manifest.json" || is_api_contract_path(rel))
      return Errf("Project map relationship file must be given with its content: {}", rel);
    checked.push_back({std::move(rel), nullptr, &file});
  }
  if (!has_manifest) return Err("Project map relationship snapshot is missing manifest.json.");
  if (has_api_file && !has_api_manifest)
    return Err("Project map API contract snapshot is missing api-contracts/manifest.json.");
  // The manifest marks a complete snapshot, so it is replaced last. Every
  // element that normalises to it moves, not only the one sent exactly so.
  std::stable_partition(checked.begin(), checked.end(), [](const Checked& c) { return c.rel != "manifest.json"; });

  // Every batch drops the old manifest before its first write, so one that
  // fails part-way reads as incomplete, never as the old snapshot over new
  // files.
  std::vector<std::string> remove_first = options.remove_first;
  // A manifest entry the caller already listed stays where it is and is not added twice; otherwise
  // it goes to the front, so {"a.json"} becomes {"manifest.json", "a.json"}.
  if (std::ranges::find(remove_first, "manifest.json") == remove_first.end())
    remove_first.insert(remove_first.begin(), "manifest.json");

  // Built in the order of checked, after the partition, which is what keeps the manifest last.
  std::vector<safety::BatchFile> batch;
  batch.reserve(checked.size());
  for (const auto& c : checked) {
    // A deferred entry has empty content and carries its make function instead.
    if (c.later) batch.push_back({c.rel, {}, c.later->make});
    else batch.push_back({c.rel, c.file->content});
  }
  // The texts are the prefixes and messages for this kind of snapshot. Designated initialisers
  // must follow the declaration order of the members, so they cannot be rearranged freely.
  return safety::write_batch(root, batch,
                             {.escaped = "Project map relationship write escaped the storage root.",
                              .create_root = "Failed to create project map relationship root: ",
                              .create_backup = {},
                              .create_backup_dir = "Failed to create relationship backup directory: ",
                              .copy_backup = "Failed to copy relationship backup file: ",
                              .commit = "Failed to commit project map relationship file: "},
                             {.create_backup = options.create_backup,
                              .backed_up = kBackedUp,
                              .remove_first = std::move(remove_first)});
}

// An empty result has two meanings: with a new entry in errors the artifact could not be read or
// parsed, without one there was no root or no text. Callers that care must look at the list as
// well.
std::optional<nlohmann::json> read_json_with_errors(int root_fd, std::string_view relative_path,
                                                    std::vector<ProjectMapRelationshipReadError>& errors) {
  if (root_fd < 0) return std::nullopt;
  auto text = safety::read_text_beneath(root_fd, fs::path(relative_path));
  if (!text) {
    errors.push_back({std::string(relative_path),
                      "Failed to read project map relationship artifact: " + std::string(text.error())});
    return std::nullopt;
  }
  // The outer value says whether reading worked, the inner one whether there was any text. No text
  // is not an error, so nothing is recorded.
  if (!*text) return std::nullopt;
  auto value = types::parse_json_text(**text);
  if (!value) {
    errors.push_back({std::string(relative_path),
                      "Failed to parse project map relationship artifact: " + std::string(value.error())});
    return std::nullopt;
  }
  return std::move(*value);
}

// Returns latest.json only if its own storageKey matches; a matching manifest alone is not enough.
// With neither file present the result is empty and no error is added.
std::optional<nlohmann::json> read_api_contracts_with_ownership(int root_fd, std::string_view storage_key,
                                                                std::vector<ProjectMapRelationshipReadError>& errors) {
  constexpr std::string_view kManifest = "api-contracts/manifest.json";
  constexpr std::string_view kLatest = "api-contracts/latest.json";
  // Has to run before the reads, because read_json_with_errors is silent about an absent manifest
  // and the case would pass unnoticed.
  if (exists_at(root_fd, kLatest) && !exists_at(root_fd, kManifest)) {
    errors.push_back({std::string(kManifest), "Project map API contract artifact is missing ownership manifest."});
    return std::nullopt;
  }
  if (auto manifest = read_json_with_errors(root_fd, kManifest, errors)) {
    if (auto st = validate_api_contract_storage_key_value(storage_key, *manifest, kManifest); !st) {
      errors.push_back({std::string(kManifest), st.error()});
      return std::nullopt;
    }
  }
  auto latest = read_json_with_errors(root_fd, kLatest, errors);
  // No entry is added here, since the read has already recorded a failure if there was one.
  if (!latest) return std::nullopt;
  if (auto st = validate_api_contract_storage_key_value(storage_key, *latest, kLatest); !st) {
    errors.push_back({std::string(kLatest), st.error()});
    return std::nullopt;
  }
  return latest;
}

}  // namespace tolvex::project_map_relations

namespace tolvex::types {

using namespace tolvex::project_map_relations;

// Both keys are required, so an empty file has to be given as an empty content string and not by
// leaving the key out.
const RecordSchema& RecordTraits<ProjectMapRelationshipWriteFile>::schema() {
  using P = ProjectMapRelationshipWriteFile;
  static const RecordSchema schema = make_record_schema<P>(
      "ProjectMapRelationshipWriteFile", {field<&P::relative_path>("relativePath", Presence::Required),
                                          field<&P::content>("content", Presence::Required)});
  return schema;
}

// The path is the relative artifact path, as the readers above fill it in, and not a full path on
// disk.
const RecordSchema& RecordTraits<ProjectMapRelationshipReadError>::schema() {
  using P = ProjectMapRelationshipReadError;
  static const RecordSchema schema = make_record_schema<P>(
      "ProjectMapRelationshipReadError",
      {field<&P::path>("path", Presence::Required), field<&P::message>("message", Presence::Required)});
  return schema;
}

}  // namespace tolvex::types
