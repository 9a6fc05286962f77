#pragma once
// The application's own folders: the home folder ".tolvex" (feature files of
// many subsystems) and the data folder (settings, workspaces, models, the pool
// ledger), each filled once from the first earlier installation found.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "tolvex/version.h"

namespace tolvex::app_paths {

inline constexpr std::string_view kAppIdentifier = tolvex::kIdentifier;

// ".tolvex" in the user's home folder; copies ".ravik" or ".tovarine" into it
// when it does not exist yet. "Unable to resolve home directory".
Result<std::filesystem::path> app_home_dir();
Result<std::filesystem::path> note_card_dir();
Result<std::vector<std::filesystem::path>> workspace_root_candidates();

// The data folder: the application identifier under $XDG_DATA_HOME, else under
// ~/.local/share. Not created here.
Result<std::filesystem::path> app_data_dir();

// Copies the first earlier data folder (a sibling) that holds application data
// into an empty data folder.
Status prepare_app_data_dir(const std::filesystem::path& data_folder);
bool has_existing_app_data(const std::filesystem::path& folder);
Status write_migration_sentinel(const std::filesystem::path& folder, std::string_view source);

// Copies files and folders, following symbolic links that stay inside the
// source tree; links leading out of it, dangling links, sockets and devices
// are skipped, and a folder is never entered twice.
Status copy_dir_recursive(const std::filesystem::path& source, const std::filesystem::path& target);
Status copy_file(const std::filesystem::path& source, const std::filesystem::path& target);

}  // namespace tolvex::app_paths
