#pragma once
// The per-workspace catalog metadata file: archive marks, session folders and
// assignments, auto-session marks and Codex provider bindings of one
// workspace, in "session-management/workspaces/<workspace id>.json" beside the
// workspace store. Readers take no lock (every write replaces the file
// atomically); every change is one read-change-write under the file's lock.
//
//   auto folder = TRY(with_catalog_metadata_mutation(storage_path, "w1",
//       [&](WorkspaceSessionCatalogMetadata& m) -> Result<WorkspaceSessionFolder> { ... }));

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/result.h"
#include "session_management/records.h"

namespace tolvex::session_management {

// storage_path is the workspace store file ("<data>/workspaces.json"). The id
// must be one plain file-name segment: the daemon builds this path from ids
// that came over the network. "storage path has no parent: {}",
// "invalid workspace_id".
Result<std::filesystem::path> catalog_metadata_path(const std::filesystem::path& storage_path,
                                                   std::string_view workspace_id);

// A missing file reads as the empty record. "failed to read {path}: ...",
// "failed to parse {path}: ...".
Result<WorkspaceSessionCatalogMetadata> read_catalog_metadata(const std::filesystem::path& storage_path,
                                                              std::string_view workspace_id);

// Pretty, two-space indent; atomic replace. Call it under the file's lock.
Status write_catalog_metadata_unlocked(const std::filesystem::path& path, const WorkspaceSessionCatalogMetadata& record);

// The locked change without its type: change answers an error or nothing.
Status change_catalog_metadata(const std::filesystem::path& storage_path, std::string_view workspace_id,
                               const std::function<Status(WorkspaceSessionCatalogMetadata&)>& change);

// The only way the file changes. change(record) returns Result<T>; its error
// leaves the file untouched. Waits up to 5 s for the lock. A file that does
// not parse is never replaced: the change fails, and a copy of the bad bytes
// is kept beside it (once per content) for whoever repairs it.
template <class F>
auto with_catalog_metadata_mutation(const std::filesystem::path& storage_path, std::string_view workspace_id,
                                    F&& change) -> std::invoke_result_t<F, WorkspaceSessionCatalogMetadata&> {
  using R = std::invoke_result_t<F, WorkspaceSessionCatalogMetadata&>;
  using T = typename R::value_type;
  if constexpr (std::is_void_v<T>) {
    return change_catalog_metadata(storage_path, workspace_id, std::forward<F>(change));
  } else {
    std::optional<T> value;
    TRY(change_catalog_metadata(storage_path, workspace_id, [&](WorkspaceSessionCatalogMetadata& m) -> Status {
      value.emplace(TRY(change(m)));
      return {};
    }));
    return std::move(*value);
  }
}

Result<std::map<std::string, CodexProviderBinding>> read_codex_provider_bindings(
    const std::filesystem::path& storage_path, std::string_view workspace_id);
Result<std::map<std::string, std::string>> read_workspace_session_folder_assignments(
    const std::filesystem::path& storage_path, std::string_view workspace_id);

// ---- metadata keys ----
// A session's entries are stored under its stable key ("<engine>:<workspace
// id>:<raw id>"), its front-end id and, for Codex, the other "codex:" form of
// the id; lookups walk the keys in ascending byte order.

std::string metadata_stable_key_for_session_id(std::string_view workspace_id, std::string_view session_id);
bool is_stable_catalog_metadata_key(std::string_view key);
std::vector<std::string> folder_assignment_keys_for_session(std::string_view session_id, std::string_view engine);
std::vector<std::string> catalog_metadata_lookup_keys_for_session(std::string_view workspace_id,
                                                                  std::string_view session_id,
                                                                  std::string_view engine);
void remove_folder_assignment_for_session(WorkspaceSessionCatalogMetadata& record, std::string_view workspace_id,
                                          std::string_view session_id, std::string_view engine);

// Engine name of a catalog session id ("claude", "gemini", "opencode",
// "shared" by prefix, else "codex") and its raw id.
struct CatalogIdentity {
  std::string_view engine;
  std::string_view raw_id;
};
CatalogIdentity parse_catalog_identity(std::string_view session_id);

// The first value stored under one of the keys, in their order.
template <class V>
const V* find_by_keys(const std::map<std::string, V>& map, const std::vector<std::string>& keys) {
  for (const auto& key : keys)
    if (auto it = map.find(key); it != map.end()) return &it->second;
  return nullptr;
}

// Milliseconds since the epoch; 0 for a clock before it.
std::int64_t now_millis();

// Removes every catalog record of a deleted session, of any engine, from the
// workspace's file: archive mark, folder assignment and auto-session mark
// under every lookup key (provider bindings stay). For deletions made outside
// the catalog; a workspace that never had metadata is left without a file.
// session_id may be the engine's own id or the catalog id ("claude:<id>").
Status forget_session_metadata(const std::filesystem::path& storage_path, std::string_view workspace_id,
                               std::string_view engine, std::string_view session_id);

}  // namespace tolvex::session_management
