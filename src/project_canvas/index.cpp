/*
 * Builds the canvas index from the documents in a root and, in the other direction, deletes files
 * according to what the index names. The rebuild turns each qualifying document into a summary
 * entry and writes the entries newest first, as part of the legacy import. Compaction turns the
 * index into a set of names to keep, then walks the folder once. Both read ids through
 * value_string, so an id is trimmed alike when an entry is made and when it is matched to a file.
 */
#include "project_canvas/index.h"

#include <algorithm>
#include <chrono>
#include <set>
#include <system_error>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/file_io.h"
#include "core/unicode.h"
#include "project_canvas/storage.h"
#include "storage/file_read.h"
#include "storage/json_store.h"
#include "types/json_io.h"

namespace tolvex::types {

using tolvex::project_canvas::ProjectCanvasCompactResponse;

const RecordSchema& RecordTraits<ProjectCanvasCompactResponse>::schema() {
  using R = ProjectCanvasCompactResponse;
  static const RecordSchema schema = make_record_schema<R>(
      "ProjectCanvasCompactResponse", {field<&R::deleted_documents>("deletedDocuments", Presence::Required),
                                       field<&R::deleted_temp_files>("deletedTempFiles", Presence::Required)});
  return schema;
}

}  // namespace tolvex::types

namespace tolvex::project_canvas {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// A missing member or one that is not an array counts as 0, so malformed links do not cost a
// document its entry.
std::uint64_t array_length(const json& object, std::string_view key) {
  if (!object.is_object()) return 0;
  auto it = object.find(key);
  return it != object.end() && it->is_array() ? it->size() : 0;
}

// The result points into object and is valid only while that object lives unchanged. A member
// holding JSON null gives a pointer to that null, not nullptr.
const json* member(const json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// The index entry of a document, or none when it does not qualify.
std::optional<json> index_entry(const json& doc, const std::string& file_name) {
  const json* kind = member(doc, "kind");
  if (!kind || !kind->is_string() || kind->get_ref<const std::string&>() != "intent-canvas") return std::nullopt;
  auto id = value_string(doc, "id");
  // The id must lead back to the file: "canvas-7" qualifies only in "canvas-7.intent-canvas.json".
  // Compaction rebuilds the file name from the id in the same way.
  if (!id || *id + std::string(kDocumentSuffix) != file_name) return std::nullopt;
  auto title = value_string(doc, "title");
  auto updated = value_string(doc, "updatedAt");
  if (!title || !updated) return std::nullopt;
  std::uint64_t elements = 0;
  if (const json* scene = member(doc, "scene"); scene) {
    if (const json* items = member(*scene, "elements"); items && items->is_array()) {
      for (const auto& item : *items) {
        // Only a literal true excludes an element. Three elements with isDeleted true, false and
        // absent give a count of 2.
        const json* deleted = member(item, "isDeleted");
        if (!(deleted && deleted->is_boolean() && deleted->get<bool>())) ++elements;
      }
    }
  }
  static const json kNoLinks = json::object();
  const json* links = member(doc, "links");
  // Both choices are const lvalues, so l refers to one of them without copying the document's
  // links.
  const json& l = links ? *links : kNoLinks;
  json entry = json::object();
  entry["createdAt"] = value_string(doc, "createdAt").value_or(*updated);
  entry["elementCount"] = elements;
  entry["id"] = *id;
  entry["linkedFileCount"] = array_length(l, "filePaths");
  entry["linkedProjectMapNodeCount"] = array_length(l, "projectMapNodeIds");
  entry["linkedThreadCount"] = array_length(l, "threadIds");
  entry["mode"] = value_string(doc, "mode").value_or("architect");
  entry["path"] = file_name;
  entry["summary"] = value_string(doc, "summary").value_or("");
  entry["title"] = *title;
  entry["updatedAt"] = *updated;
  return entry;
}

// The two patterns may share a dot: ".index.json.tmp" matches, as does ".index.json.42.tmp".
bool is_index_temporary(std::string_view name) {
  return name.size() >= 12 && name.starts_with(".index.json.") && name.ends_with(".tmp");
}

}  // namespace

std::optional<std::string> value_string(const json& object, std::string_view key) {
  const json* value = member(object, key);
  if (!value || !value->is_string()) return std::nullopt;
  // The view points into the JSON string, so the result is copied out. Text that is empty after
  // trimming counts as missing.
  std::string_view trimmed = unicode::trim(value->get_ref<const std::string&>());
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

Status synthesize_index_from_canvas_documents(const fs::path& root) {
  fs::path index_path = root / kIndexFileName;
  std::error_code ec;
  // symlink_status does not follow links, so even a dangling link at this name counts as an index
  // and is left alone.
  if (fs::exists(fs::symlink_status(index_path, ec))) return {};
  fs::directory_iterator it(root, ec);
  if (ec) return canvas_failure("Failed to read Project Canvas directory: ", ec);
  std::vector<json> entries;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    std::string name = unicode::to_valid_utf8(it->path().filename().native());
    auto valid = validate_project_canvas_file_path(name);
    // Validation trims its input, so the result is compared with the name on disk; a file whose
    // name only becomes valid after trimming is skipped.
    if (!valid || *valid != name || name == kIndexFileName) continue;
    auto text = storage::read_utf8_file(it->path());
    // A read failure stops the rebuild before anything is written, while a document that does not
    // parse or qualify is just left out.
    if (!text) return Errf("Failed to read Project Canvas document: {}", text.error());
    auto doc = types::parse_json_text(*text);
    if (!doc) continue;
    if (auto entry = index_entry(*doc, name)) entries.push_back(std::move(*entry));
  }
  // A failed increment turns the iterator into the end iterator, so the loop stops as if it were
  // done and only ec tells the difference.
  if (ec) return canvas_failure("Failed to read Project Canvas entry: ", ec);
  // Timestamps are compared as text, which follows time only when they share one sortable format.
  // Equal ones keep directory order. The comparator may read updatedAt unchecked because
  // index_entry sets it as a string.
  std::stable_sort(entries.begin(), entries.end(), [](const json& a, const json& b) {
    return a["updatedAt"].get_ref<const std::string&>() > b["updatedAt"].get_ref<const std::string&>();
  });
  json index = json::object();
  index["canvases"] = json::array();
  for (auto& entry : entries) index["canvases"].push_back(std::move(entry));
  index["version"] = 1;
  std::string text = types::write_json(index, types::JsonForm::File);
  return storage::with_storage_lock(index_path,
                                    [&]() -> Status { return core::write_string_atomically(index_path, text); });
}

Result<ProjectCanvasCompactResponse> compact_project_canvas_root(const fs::path& root) {
  ProjectCanvasCompactResponse out;
  std::error_code ec;
  if (!fs::exists(fs::status(root, ec))) return out;
  fs::path canonical_root = fs::canonical(root, ec);
  if (ec) return canvas_failure("Failed to resolve Project Canvas root: ", ec);
  // None: no index names any document, so no document is an orphan either.
  std::optional<std::set<std::string>> keep;
  fs::path index_path = canonical_root / kIndexFileName;
  if (fs::exists(fs::symlink_status(index_path, ec))) {
    auto text = storage::read_utf8_file(index_path);
    if (!text) return Errf("Failed to read Project Canvas index: {}", text.error());
    auto index = types::parse_json_text(*text);
    // An index that cannot be read or parsed ends the call before any deletion, so a damaged index
    // does not turn documents into orphans.
    if (!index) return Errf("Failed to parse Project Canvas index: {}", index.error());
    const json* canvases = member(*index, "canvases");
    if (canvases && canvases->is_array()) {
      // An empty array still creates the set, so "canvases": [] makes every document past the
      // grace period an orphan. A missing or non-array member leaves keep unset and no document is
      // deleted.
      keep.emplace();
      for (const auto& item : *canvases) {
        auto id = value_string(item, "id");
        if (!id) continue;
        std::string name = *id + std::string(kDocumentSuffix);
        if (is_project_canvas_document_filename(name)) keep->insert(name);
      }
    }
  }
  auto grace = kOrphanGrace.get();
  auto now = fs::file_time_type::clock::now();
  fs::directory_iterator it(canonical_root, ec);
  if (ec) return canvas_failure("Failed to read Project Canvas directory: ", ec);
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    auto st = it->symlink_status(ec);
    if (ec) return canvas_failure("Failed to inspect Project Canvas entry: ", ec);
    // The status is that of the entry itself, so symbolic links and folders are skipped.
    if (!fs::is_regular_file(st)) continue;
    std::string name = unicode::to_valid_utf8(it->path().filename().native());
    // Comes before the keep test and has no age check, so leftovers go even when the root has no
    // index.
    if (is_index_temporary(name)) {
      fs::remove(it->path(), ec);
      if (ec) return canvas_failure("Failed to remove Project Canvas temp file: ", ec);
      ++out.deleted_temp_files;
      continue;
    }
    if (!keep || keep->contains(name) || !is_project_canvas_document_filename(name)) continue;
    auto modified = fs::last_write_time(it->path(), ec);
    if (ec) return canvas_failure("Failed to inspect Project Canvas entry: ", ec);
    // With the default of 60 seconds, a document changed 59 seconds ago stays and one changed 60
    // seconds ago goes. One changed after now was taken has a negative age and stays too.
    if (now - modified < grace) continue;
    fs::remove(it->path(), ec);
    // An error discards the counts, but the files removed before it stay removed.
    if (ec) return canvas_failure("Failed to remove orphan Project Canvas document: ", ec);
    ++out.deleted_documents;
  }
  if (ec) return canvas_failure("Failed to read Project Canvas entry: ", ec);
  return out;
}

}  // namespace tolvex::project_canvas
