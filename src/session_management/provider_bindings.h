#pragma once
// The Codex provider profile each thread was started with, kept in the
// workspace's catalog metadata so resuming, listing and deleting the thread
// use the same provider home later.

#include <filesystem>
#include <string>
#include <string_view>

#include "core/result.h"

namespace tolvex::session_management {

// "__disk__" when no binding is stored or the file cannot be read.
std::string resolve_thread_provider_profile_id(const std::filesystem::path& storage_path, std::string_view workspace_id,
                                               std::string_view thread_id);
// Stored under the thread's stable key and its other id forms; a profile
// that no longer exists is stored as the default one, unavailable.
Status record_codex_provider_binding(const std::filesystem::path& storage_path, std::string_view workspace_id,
                                     std::string_view thread_id, std::string_view profile_id);

}  // namespace tolvex::session_management
