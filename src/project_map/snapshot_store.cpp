/*
 * Validates, writes and reads the project map documents under one storage root. A write first
 * checks each path against a fixed list of shapes and each manifest against the root's storage
 * key, then passes the whole batch to `write_batch` with the manifest last. A read opens the root
 * once and fetches each document relative to that descriptor, turning what is absent or unparsable
 * into null or leaving it out. The record schemas at the end fix the JSON names of the written
 * file and of the response.
 */
#include "project_map/snapshot_store.h"

#include <algorithm>
#include <array>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "core/unicode.h"
#include "project_map_relations/path_safety/confined.h"
#include "project_map_relations/path_safety/path_contract.h"
#include "types/json_io.h"

namespace tolvex::project_map {

namespace fs = std::filesystem;
namespace safety = project_map_relations::path_safety;

namespace {

// The documents handed to `write_batch` as `backed_up`. Runs, evidence, candidates, diagrams and
// lens nodes are not among them. Entries must be spelled exactly as
// `validate_relative_project_map_path` returns them, joined with "/".
constexpr std::array<std::string_view, 8> kBackedUp = {
    "manifest.json",          "profile.json",
    "view-state.json",        "lenses/manifest.json",
    "settings.json",          "memory-ingestion/cursor.json",
    "memory-ingestion/processed.json", "relations/latest.json"};

// The stem is checked after each trailing ".md" is removed, so `flow.md.md` is judged by `flow`,
// and a bare `.md` by an empty segment.
bool is_diagram_name(std::string_view name) {
  if (!name.ends_with(".md")) return false;
  while (name.ends_with(".md")) name.remove_suffix(3);
  return is_safe_project_map_segment(name);
}

// The depth of the path picks the rule, and whatever matches no rule is refused.
// `lenses/api/nodes.json` fits when `api` is a safe segment, while `lenses/api/extra.json` does
// not. A new document needs a rule here before it can be written, and a line in `read_project_map`
// before it is returned.
bool fits_contract(const std::vector<std::string>& parts) {
  if (parts.size() == 1) {
    const auto& p = parts[0];
    return p == "manifest.json" || p == "profile.json" || p == "view-state.json" || p == "settings.json";
  }
  if (parts.size() == 2) {
    const auto& [folder, name] = std::pair(parts[0], parts[1]);
    if (folder == "lenses") return name == "manifest.json";
    if (folder == "runs" || folder == "evidence" || folder == "candidates") return is_safe_project_map_json_file(name);
    if (folder == "diagrams") return name == "manifest.json" || is_diagram_name(name);
    if (folder == "relations") return name == "latest.json";
    if (folder == "memory-ingestion") return name == "cursor.json" || name == "processed.json";
    return false;
  }
  if (parts.size() == 3) return parts[0] == "lenses" && is_safe_project_map_segment(parts[1]) && parts[2] == "nodes.json";
  return false;
}

// The manifest's owner: the trimmed storageKey must be this workspace's key.
Status check_manifest(std::string_view content, const std::string& key) {
  // A manifest that is no object, has no `storageKey`, or holds one that is not text leaves
  // `found` empty and is reported as missing its key. Only a key that differs after trimming is
  // reported as an ownership mismatch.
  auto value = types::parse_json_text(content);
  if (!value) return Errf("Failed to parse project map manifest: {}", value.error());
  std::string found;
  if (value->is_object()) {
    auto it = value->find("storageKey");
    if (it != value->end() && it->is_string()) found = std::string(unicode::trim(it->get_ref<const std::string&>()));
  }
  if (found.empty()) return Err("Project map manifest is missing storageKey.");
  if (found != key) return Errf("Project map manifest ownership mismatch: expected {}, received {}.", key, found);
  return {};
}

// A failed read, an absent file and text that does not parse all come back as JSON null, so one
// bad document does not stop the rest from being read.
nlohmann::json read_json(int root_fd, const fs::path& rel) {
  auto text = safety::read_text_beneath(root_fd, rel);
  if (!text || !*text) return nullptr;
  auto value = types::parse_json_text(**text);
  return value ? std::move(*value) : nlohmann::json();
}

// Keys are file stems: `runs/r1.json` appears as `r1`. Unlike `read_json`, a file that cannot be
// read or parsed is left out rather than stored as null. Names that are not valid UTF-8 share the
// key `unknown`, where the last one listed stays.
nlohmann::json read_json_dir(int root_fd, const fs::path& folder) {
  auto out = nlohmann::json::object();
  for (const auto& name : safety::list_beneath(root_fd, folder)) {
    fs::path file(name);
    if (file.extension() != ".json") continue;
    auto text = safety::read_text_beneath(root_fd, folder / name);
    if (!text || !*text) continue;
    auto value = types::parse_json_text(**text);
    if (!value) continue;
    std::string stem = file.stem().string();
    out[unicode::is_valid_utf8(stem) ? stem : "unknown"] = std::move(*value);
  }
  return out;
}

// Each entry of `lenses` is tried as a folder holding `nodes.json`. The sibling file
// `lenses/manifest.json` has nothing beneath it and so drops out without a special case.
nlohmann::json read_lens_nodes(int root_fd) {
  auto out = nlohmann::json::object();
  for (const auto& name : safety::list_beneath(root_fd, "lenses")) {
    if (!unicode::is_valid_utf8(name)) continue;
    auto text = safety::read_text_beneath(root_fd, fs::path("lenses") / name / "nodes.json");
    if (!text || !*text) continue;
    if (auto value = types::parse_json_text(**text)) out[name] = std::move(*value);
  }
  return out;
}

}  // namespace

bool is_safe_project_map_segment(std::string_view text) { return safety::is_safe_relationship_segment(text); }

bool is_safe_project_map_json_file(std::string_view text) { return safety::is_safe_json_file(text); }

Result<std::string> validate_relative_project_map_path(std::string_view relative_path) {
  auto parts = safety::split_relative_path(relative_path);
  if (!parts) {
    if (parts.error() == safety::SplitFailure::Empty) return Err("Project map relative path cannot be empty.");
    return Err("Invalid project map relative path.");
  }
  if (!fits_contract(*parts)) return Err("Project map write path is outside the allowed contract.");
  // The joined form is what callers compare, so `rel == "manifest.json"` in the writer relies on
  // this normalisation.
  return fmt::format("{}", fmt::join(*parts, "/"));
}

Status write_project_map_snapshot_files(const project_identity::StorageRoot& root,
                                        const std::vector<ProjectMapWriteFile>& files, bool create_backup) {
  if (files.empty()) return Err("Project map snapshot is missing manifest.json.");
  std::vector<safety::BatchFile> batch;
  bool has_manifest = false;
  for (const auto& file : files) {
    auto rel = TRY(validate_relative_project_map_path(file.relative_path));
    if (rel == "manifest.json") {
      // A batch that names the manifest more than once has each copy checked, so no later copy can
      // carry another workspace's key.
      TRY(check_manifest(file.content, root.storage_key));
      has_manifest = true;
    }
    batch.push_back({std::move(rel), file.content});
  }
  if (!has_manifest) return Err("Project map snapshot is missing manifest.json.");
  // The manifest marks a complete snapshot: the old one goes before the
  // first write and the new one is written last, so a batch that fails part
  // way reads as no snapshot rather than the old manifest over new files.
  std::stable_partition(batch.begin(), batch.end(),
                        [](const safety::BatchFile& f) { return f.relative_path != "manifest.json"; });
  // The texts here are the messages `write_batch` reports with, which keeps the shared writer free
  // of project map wording.
  return safety::write_batch(root, batch,
                             {.escaped = "Project map write escaped the storage root.",
                              .create_root = "Failed to create project map root: ",
                              .create_backup = "Failed to create backup: ",
                              .create_backup_dir = "Failed to create backup directory: ",
                              .copy_backup = "Failed to copy backup file: ",
                              .commit = "Failed to commit project map file: "},
                             {.create_backup = create_backup, .backed_up = kBackedUp,
                              .remove_first = {"manifest.json"}});
}

ProjectMapReadResponse read_project_map(const project_identity::StorageRoot& root) {
  ProjectMapReadResponse out;
  out.storage_key = root.storage_key;
  out.storage_dir = unicode::to_valid_utf8(root.path().string());
  auto opened = safety::open_existing_root(root);
  // A root that is absent or cannot be opened gives the defaults: `exists` false, null documents
  // and empty objects, with the key and folder already filled in.
  if (!opened || !*opened) return out;
  // The descriptor is only borrowed from `opened`, which must stay alive until the last read
  // below.
  int fd = (*opened)->get();
  // `exists` asks only for a regular manifest file, so it can be true while `manifest` is null
  // because the text did not parse.
  out.exists = safety::is_regular_beneath(fd, "manifest.json");
  out.manifest = read_json(fd, "manifest.json");
  out.profile = read_json(fd, "profile.json");
  out.lenses = read_json(fd, "lenses/manifest.json");
  out.lens_nodes = read_lens_nodes(fd);
  out.view_state = read_json(fd, "view-state.json");
  out.settings = read_json(fd, "settings.json");
  out.cursor = read_json(fd, "memory-ingestion/cursor.json");
  out.processed = read_json(fd, "memory-ingestion/processed.json");
  out.candidates = read_json_dir(fd, "candidates");
  out.evidence = read_json_dir(fd, "evidence");
  out.runs = read_json_dir(fd, "runs");
  // Only the diagrams' manifest is returned. The ".md" files that the contract lets a writer store
  // beside it are not loaded here.
  out.diagrams = read_json(fd, "diagrams/manifest.json");
  out.relations = read_json(fd, "relations/latest.json");
  return out;
}

}  // namespace tolvex::project_map

namespace tolvex::types {

using namespace tolvex::project_map;

const RecordSchema& RecordTraits<ProjectMapWriteFile>::schema() {
  using P = ProjectMapWriteFile;
  static const RecordSchema schema = make_record_schema<P>(
      "ProjectMapWriteFile", {field<&P::relative_path>("relativePath", Presence::Required),
                              field<&P::content>("content", Presence::Required)});
  return schema;
}

const RecordSchema& RecordTraits<ProjectMapReadResponse>::schema() {
  using P = ProjectMapReadResponse;
  static const RecordSchema schema = make_record_schema<P>(
      "ProjectMapReadResponse",
      {field<&P::storage_key>("storageKey"), field<&P::storage_dir>("storageDir"), field<&P::exists>("exists"),
       field<&P::manifest>("manifest"), field<&P::profile>("profile"), field<&P::lenses>("lenses"),
       field<&P::lens_nodes>("lensNodes"), field<&P::view_state>("viewState"), field<&P::settings>("settings"),
       field<&P::cursor>("cursor"), field<&P::processed>("processed"), field<&P::candidates>("candidates"),
       field<&P::evidence>("evidence"), field<&P::runs>("runs"), field<&P::diagrams>("diagrams"),
       field<&P::relations>("relations")});
  return schema;
}

}  // namespace tolvex::types
