/*
 * Maps a Codex thread to the provider profile it was started with. Recording normalizes the
 * workspace id, turns the profile id into a binding and stores that binding under several keys in
 * one metadata change. Looking up builds an ordered key list from the workspace and thread ids and
 * takes the first hit, so a thread can be found with or without its "codex:" prefix. When there is
 * no hit, the disk profile is the answer.
 */
#include "session_management/provider_bindings.h"

#include <algorithm>

#include "core/unicode.h"
#include "session_management/metadata_store.h"
#include "vendors/codex_provider_profile.h"

namespace tolvex::session_management {

namespace {

constexpr std::string_view kDiskProfileId = "__disk__";

CodexProviderBinding disk_binding() {
  return {std::string(kDiskProfileId), "disk", "codex-tui/default-config", "available"};
}

}  // namespace

std::vector<std::string> codex_provider_binding_lookup_keys(std::string_view workspace_id, std::string_view thread_id) {
  std::string id(unicode::trim(thread_id));
  if (id.empty()) return {};
  std::string workspace(unicode::trim(workspace_id));
  // Flips the prefix: "abc" gives "codex:abc", and "codex: abc" gives "abc". A bare "codex:"
  // leaves this empty, which is why both pushes of it are guarded.
  std::string other = id.starts_with("codex:") ? std::string(unicode::trim(std::string_view(id).substr(6))) : "codex:" + id;
  std::vector<std::string> keys;
  if (!workspace.empty()) {
    keys.push_back(metadata_stable_key_for_session_id(workspace, id));
    if (!other.empty()) keys.push_back(metadata_stable_key_for_session_id(workspace, other));
  }
  keys.push_back(id);
  if (!other.empty()) keys.push_back(other);
  std::vector<std::string> unique;
  // Drops repeats but keeps the first occurrence, because position is priority; sorting to
  // deduplicate would change which binding wins.
  for (auto& key : keys)
    if (std::ranges::find(unique, key) == unique.end()) unique.push_back(std::move(key));
  return unique;
}

const CodexProviderBinding* find_codex_provider_binding(const std::map<std::string, CodexProviderBinding>& bindings,
                                                        std::string_view workspace_id, std::string_view thread_id) {
  return find_by_keys(bindings, codex_provider_binding_lookup_keys(workspace_id, thread_id));
}

std::string resolve_thread_provider_profile_id(const std::filesystem::path& storage_path, std::string_view workspace_id,
                                               std::string_view thread_id) {
  auto bindings = read_codex_provider_bindings(storage_path, workspace_id);
  // A read error is not passed on: the caller gets the same answer as for a thread without a
  // binding.
  if (!bindings) return std::string(kDiskProfileId);
  if (const auto* b = find_codex_provider_binding(*bindings, workspace_id, thread_id)) return b->provider_profile_id;
  return std::string(kDiskProfileId);
}

Status record_codex_provider_binding(const std::filesystem::path& storage_path, const WorkspaceRegistry& workspaces,
                                     std::string_view raw_workspace_id, std::string_view thread_id,
                                     std::string_view profile_id) {
  auto workspace_id = TRY(normalize_workspace_id(raw_workspace_id));
  TRY(ensure_workspace_exists(workspaces, workspace_id));
  std::string id(unicode::trim(thread_id));
  if (id.empty()) return Err("session_id is required");
  std::string profile(unicode::trim(profile_id));
  auto binding = profile.empty() || profile == kDiskProfileId
                     ? disk_binding()
                     : vendors::provider_profile::codex_provider_binding_for_profile_id(profile);
  // Only the availability survives the swap. The requested profile id is not stored, so a later
  // lookup yields "__disk__".
  if (binding.provider_availability == "unavailable") {
    binding = disk_binding();
    binding.provider_availability = "unavailable";
  }
  std::vector<std::string> keys{metadata_stable_key_for_session_id(workspace_id, id)};
  for (auto& k : folder_assignment_keys_for_session(id, "codex")) keys.push_back(std::move(k));
  return change_catalog_metadata(storage_path, workspace_id, [&](WorkspaceSessionCatalogMetadata& m) -> Status {
    // Assignment overwrites, so recording a thread again replaces its earlier binding under each
    // of these keys.
    for (const auto& key : keys) m.codex_provider_binding_by_session_id[key] = binding;
    return {};
  });
}

}  // namespace tolvex::session_management
