#pragma once
// The Codex provider profile each thread was started with, kept in the
// workspace's catalog metadata so resuming, listing and deleting the thread
// use the same provider home later.

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "session_management/inputs.h"
#include "vendors/codex_provider_profile.h"

namespace tolvex::session_management {

// The keys a thread's binding may be stored under, in the one order every
// reader walks (the thread's commands, the catalog, the thread list): the
// stable-key forms first, then the thread id, then its other "codex:" form.
// Empty for a blank thread id.
std::vector<std::string> codex_provider_binding_lookup_keys(std::string_view workspace_id, std::string_view thread_id);
// The binding found first in that order; null when none.
const vendors::provider_profile::CodexProviderBinding* find_codex_provider_binding(
    const std::map<std::string, vendors::provider_profile::CodexProviderBinding>& bindings,
    std::string_view workspace_id, std::string_view thread_id);

// "__disk__" when no binding is stored or the file cannot be read.
std::string resolve_thread_provider_profile_id(const std::filesystem::path& storage_path, std::string_view workspace_id,
                                               std::string_view thread_id);
// Stored under the thread's stable key and its other id forms; a profile
// that no longer exists is stored as the default one, unavailable. Nothing
// is written for a blank workspace or thread id or an unregistered workspace.
Status record_codex_provider_binding(const std::filesystem::path& storage_path, const WorkspaceRegistry& workspaces,
                                     std::string_view workspace_id, std::string_view thread_id,
                                     std::string_view profile_id);

}  // namespace tolvex::session_management
