#pragma once
// Whether stored relationship artifacts still describe the workspace: the HEAD
// commit against the manifest's, and the fingerprint of every file git
// reports as changed against the scan's record of it. Computed on each read,
// never stored.
//
//   auto stale = summarize_relationship_stale_state(entry.path, workspace_git_root(entry), manifest, files);
//   pack = enrich_context_pack_with_stale_state(pack, stale);

#include <filesystem>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace tolvex::project_map_relations {

// The text as a JSON string, or null.
nlohmann::json text_or_null(const std::optional<std::string>& text);

// `git_root`: the folder of the workspace's repository (workspace_git_root of
// scan.h), none when it has none; HEAD and the changed files come from it.
nlohmann::json summarize_relationship_stale_state(const std::filesystem::path& workspace,
                                                  const std::optional<std::filesystem::path>& git_root,
                                                  const std::optional<nlohmann::json>& manifest,
                                                  const std::optional<nlohmann::json>& files);

nlohmann::json relationship_stale_reason(const std::string& kind, const std::string& message,
                                         const std::optional<std::string>& path,
                                         const std::optional<std::string>& previous,
                                         const std::optional<std::string>& current);

// The pack with `staleReason` and `staleReasons` when the summary says it is
// not fresh; otherwise unchanged.
std::optional<nlohmann::json> enrich_context_pack_with_stale_state(std::optional<nlohmann::json> context_pack,
                                                                   const std::optional<nlohmann::json>& summary);

}  // namespace tolvex::project_map_relations
