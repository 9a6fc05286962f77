/*
 * Normalises the ids and marks that callers pass in and records auto-session marks in a
 * workspace's metadata file. The engine entry point turns JSON and a raw engine id into a typed
 * mark and a catalog id, then hands over to the core function. That one runs the checks in turn,
 * works out the keys and stores the mark in one locked change, so bad input is refused before a
 * metadata file is touched.
 */
#include "session_management/inputs.h"

#include <algorithm>

#include "core/unicode.h"
#include "session_management/metadata_store.h"
#include "types/json_io.h"

namespace tolvex::session_management {

namespace {

// Stricter than a check for path segments: ".." is refused anywhere, so "a..b" fails, while a
// single dot inside a name, as in "v1.2", passes.
bool could_be_path(std::string_view text) {
  return text == "." || text == "/" || text.find('/') != std::string_view::npos ||
         text.find('\\') != std::string_view::npos || text.find("..") != std::string_view::npos;
}

Result<std::string> path_safe_token(std::string_view value, std::string_view name) {
  std::string trimmed(unicode::trim(value));
  if (trimmed.empty()) return Err(std::string(name) + " is required");
  if (could_be_path(trimmed)) return Err("invalid " + std::string(name));
  return trimmed;
}

}  // namespace

// No path check is made here; an id that cannot be a file name is refused later by
// catalog_metadata_path.
Result<std::string> normalize_workspace_id(std::string_view id) {
  std::string trimmed(unicode::trim(id));
  if (trimmed.empty()) return Err("workspace_id is required");
  return trimmed;
}

Status ensure_workspace_exists(const WorkspaceRegistry& workspaces, std::string_view workspace_id) {
  bool found = workspaces.with([&](const storage::WorkspaceMap& map) { return map.contains(std::string(workspace_id)); });
  if (!found) return Err("workspace not found");
  return {};
}

// The first bad id fails the whole list, and an empty list succeeds as an empty list.
Result<std::vector<std::string>> normalize_session_ids(const std::vector<std::string>& ids) {
  std::vector<std::string> out;
  for (const auto& id : ids) {
    std::string trimmed(unicode::trim(id));
    if (trimmed.empty()) return Err("session_ids must not contain empty values");
    if (could_be_path(trimmed)) return Err("invalid session_id");
    // Compared after trimming, so "a", " a ", "b" gives "a", "b". The search is linear in the ids
    // kept so far.
    if (std::ranges::find(out, trimmed) == out.end()) out.push_back(std::move(trimmed));
  }
  return out;
}

Result<AutoSessionMetadata> normalize_auto_session_metadata(AutoSessionMetadata metadata) {
  metadata.session_purpose = TRY(path_safe_token(metadata.session_purpose, "sessionPurpose"));
  metadata.owner_feature = TRY(path_safe_token(metadata.owner_feature, "ownerFeature"));
  return metadata;
}

Status record_auto_session_metadata_core(const std::filesystem::path& storage_path, const WorkspaceRegistry& workspaces,
                                         std::string_view workspace_id, std::string_view session_id,
                                         const AutoSessionMetadata& metadata) {
  auto workspace = TRY(normalize_workspace_id(workspace_id));
  TRY(ensure_workspace_exists(workspaces, workspace));
  auto ids = TRY(normalize_session_ids({std::string(session_id)}));
  auto mark = TRY(normalize_auto_session_metadata(metadata));
  // One id went in and a blank one would have failed above, so there is exactly one element.
  const std::string& id = ids.front();
  auto engine = parse_catalog_identity(id).engine;
  // In workspace "w1", "abc" is stored under "codex:w1:abc", "abc" and "codex:abc", and
  // "claude:abc" under "claude:w1:abc" and "claude:abc". A lookup by one of these forms then finds
  // the mark.
  std::vector<std::string> keys{metadata_stable_key_for_session_id(workspace, id)};
  for (auto& key : folder_assignment_keys_for_session(id, engine)) keys.push_back(std::move(key));
  return change_catalog_metadata(storage_path, workspace, [&](WorkspaceSessionCatalogMetadata& m) -> Status {
    for (const auto& key : keys) m.auto_session_by_session_id[key] = mark;
    return {};
  });
}

Status record_auto_session_metadata_for_engine(const std::filesystem::path& storage_path,
                                               const WorkspaceRegistry& workspaces, std::string_view workspace_id,
                                               std::string_view engine, std::string_view session_id,
                                               const nlohmann::json& metadata) {
  auto mark = TRY(types::record_from_json_value<AutoSessionMetadata>(metadata));
  std::string id(unicode::trim(session_id));
  std::string name(unicode::trim(engine));
  // The prefix is added where it is missing, so "claude:abc" is not prefixed twice. A blank id is
  // left blank, so that the core function reports it instead of storing a mark under "claude:".
  if (!id.empty() && name != "codex" && parse_catalog_identity(id).engine != name) id = name + ":" + id;
  return record_auto_session_metadata_core(storage_path, workspaces, workspace_id, id, mark);
}

}  // namespace tolvex::session_management
