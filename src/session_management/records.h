/*
 * Plain data types for session metadata, folders and batch answers, with the traits that connect
 * them to the JSON codec. WorkspaceSessionCatalogMetadata is the stored root: it owns the folders
 * as a flat list and ties sessions to archive times, folders, auto-session marks and provider
 * bindings through separate maps. The declarations at the end pair each record with its schema()
 * in records.cpp, so a new record needs an entry in both places.
 */
#pragma once
// The catalog's records: what the per-workspace metadata file holds and what
// the folder and batch commands answer. Field tables live in records.cpp.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "types/json_codec.h"
#include "vendors/codex_provider_profile.h"

namespace tolvex::session_management {

using vendors::provider_profile::CodexProviderBinding;

// Values count from 0 and line up with the names array further down: SystemAuto is 1 and names[1]
// is "system-auto". Insert or reorder in both places together.
enum class AutoSessionVisibility : std::uint8_t { Hidden, SystemAuto, UserVisible };
enum class AutoSessionCreatedBy : std::uint8_t { System, User };

struct AutoSessionMetadata {
  std::string session_purpose;
  // Spelled out because a zero-initialized value would be Hidden.
  AutoSessionVisibility visibility = AutoSessionVisibility::UserVisible;
  std::string owner_feature;
  std::optional<bool> auto_archive;
  AutoSessionCreatedBy created_by = AutoSessionCreatedBy::User;
  bool operator==(const AutoSessionMetadata&) const = default;
};

struct WorkspaceSessionFolder {
  std::string id;
  std::string workspace_id;
  // Holds the parent's id, so nesting exists only as links between entries of a flat list.
  std::optional<std::string> parent_id;
  std::string name;
  std::int64_t created_at = 0;
  std::int64_t updated_at = 0;
  bool operator==(const WorkspaceSessionFolder&) const = default;
};

// One workspace's file. Maps are keyed by metadata keys (see metadata_keys.h).
struct WorkspaceSessionCatalogMetadata {
  std::map<std::string, std::int64_t> archived_at_by_session_id;
  std::vector<WorkspaceSessionFolder> folders;
  // The values are folder ids. Nothing in the type ties them to an entry in folders, so code that
  // removes a folder has to mind these links as well.
  std::map<std::string, std::string> folder_id_by_session_id;
  std::map<std::string, AutoSessionMetadata> auto_session_by_session_id;
  std::map<std::string, CodexProviderBinding> codex_provider_binding_by_session_id;
  // Compares all five members, and so relies on operator== of the folder, auto-session and binding
  // types.
  bool operator==(const WorkspaceSessionCatalogMetadata&) const = default;
};

struct WorkspaceSessionFolderTree {
  std::string workspace_id;
  std::vector<WorkspaceSessionFolder> folders;
};

struct WorkspaceSessionFolderMutation {
  WorkspaceSessionFolder folder;
};

struct WorkspaceSessionAssignmentResponse {
  std::string session_id;
  std::optional<std::string> folder_id;
};

struct WorkspaceSessionBatchMutationResult {
  std::string session_id;
  std::optional<std::string> stable_session_key;
  std::optional<std::string> owner_workspace_id;
  // Starts as false, so a result counts as failed until code sets it.
  bool ok = false;
  std::optional<std::int64_t> archived_at;
  std::optional<std::string> error;
  std::optional<std::string> code;
  std::optional<bool> deleted_from_disk;
  std::optional<bool> metadata_cleaned;
  bool operator==(const WorkspaceSessionBatchMutationResult&) const = default;
};

struct WorkspaceSessionBatchMutationResponse {
  std::vector<WorkspaceSessionBatchMutationResult> results;
};

}  // namespace tolvex::session_management

// Stands outside the namespace above because a specialization must be declared in a scope that
// encloses the template's own namespace.
template <>
struct tolvex::types::EnumTraits<tolvex::session_management::AutoSessionVisibility> {
  static constexpr std::array<std::string_view, 3> names{"hidden", "system-auto", "user-visible"};
};
template <>
struct tolvex::types::EnumTraits<tolvex::session_management::AutoSessionCreatedBy> {
  static constexpr std::array<std::string_view, 2> names{"system", "user"};
};

TOLVEX_DECLARE_RECORD(tolvex::session_management::AutoSessionMetadata);
TOLVEX_DECLARE_RECORD(tolvex::session_management::WorkspaceSessionFolder);
TOLVEX_DECLARE_RECORD(tolvex::session_management::WorkspaceSessionCatalogMetadata);
TOLVEX_DECLARE_RECORD(tolvex::session_management::WorkspaceSessionFolderTree);
TOLVEX_DECLARE_RECORD(tolvex::session_management::WorkspaceSessionFolderMutation);
TOLVEX_DECLARE_RECORD(tolvex::session_management::WorkspaceSessionAssignmentResponse);
TOLVEX_DECLARE_RECORD(tolvex::session_management::WorkspaceSessionBatchMutationResult);
TOLVEX_DECLARE_RECORD(tolvex::session_management::WorkspaceSessionBatchMutationResponse);
