#pragma once
// The front end's own state on disk: five named JSON stores and the panel-lock
// password, in the folder "client" of the application home folder. Store
// writes are atomic and serialised by a lock file per store.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "core/deadline.h"
#include "core/result.h"
#include "storage/lock_file.h"

namespace tolvex::client_storage {

inline constexpr core::NamedTimeout kClientStoreLockWait{"client_storage.lock_wait", std::chrono::seconds(5)};

// Commands. "Invalid client store name: {}" for any name but app, redor,
// layout, threads and composer.
Result<nlohmann::json> client_store_read(std::string_view store);
Status client_store_write(std::string_view store, const nlohmann::json& data);
// Shallow merge of an object patch; "client_store_patch expects an object patch".
Status client_store_patch(std::string_view store, const nlohmann::json& patch);
Result<std::optional<std::string>> client_panel_lock_password_read();
Status client_panel_lock_password_write(std::string_view password);

// Building blocks.
using ClientStoreFileLock = storage::LockFile;
Result<std::filesystem::path> store_path(std::string_view store);
Result<nlohmann::json> read_store_unlocked(const std::filesystem::path& path);
Status write_store_unlocked(const std::filesystem::path& path, const nlohmann::json& value);
Result<ClientStoreFileLock> acquire_client_store_lock(const std::filesystem::path& path);

}  // namespace tolvex::client_storage
