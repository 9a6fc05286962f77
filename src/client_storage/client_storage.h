#pragma once
// The front end's own state on disk: five named JSON stores and the panel-lock
// password, in a folder "client" of their own. The window's are in the
// application home folder; a daemon's belong to its data folder (the daemon on
// the window's own data folder shares the window's). Store writes are atomic
// and serialised by a lock file per store.
//
//   auto dir = TRY(daemon_client_dir(data_dir));
//   auto layout = TRY(client_store_read(dir, "layout"));

#include <cstdint>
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
// A store is read whole; one past this size is no store the page wrote.
inline constexpr std::uint64_t kClientStoreReadCap = 256ull << 20;

// The window's folder: "client" in the application home folder.
Result<std::filesystem::path> window_client_dir();
// A daemon's folder: "client" in its data folder, or the window's when the
// data folder is the window's. Not created here.
Result<std::filesystem::path> daemon_client_dir(const std::filesystem::path& data_dir);
// Stores a daemon kept in the window's folder before it had its own, copied
// once into the folder of a data folder that was in use before.
Status adopt_earlier_daemon_stores(const std::filesystem::path& data_dir);

// Commands, in the folder given. "Invalid client store name: {}" for any name
// but app, redor, layout, threads and composer.
Result<nlohmann::json> client_store_read(const std::filesystem::path& dir, std::string_view store);
Status client_store_write(const std::filesystem::path& dir, std::string_view store, const nlohmann::json& data);
Status client_store_patch(const std::filesystem::path& dir, std::string_view store, const nlohmann::json& patch);

// The same in the window's folder.
Result<nlohmann::json> client_store_read(std::string_view store);
Status client_store_write(std::string_view store, const nlohmann::json& data);
// Shallow merge of an object patch; "client_store_patch expects an object patch".
Status client_store_patch(std::string_view store, const nlohmann::json& patch);
Result<std::optional<std::string>> client_panel_lock_password_read();
Status client_panel_lock_password_write(std::string_view password);

// Building blocks.
using ClientStoreFileLock = storage::LockFile;
Result<std::filesystem::path> store_path(std::string_view store);
Result<std::filesystem::path> store_path(const std::filesystem::path& dir, std::string_view store);
Result<nlohmann::json> read_store_unlocked(const std::filesystem::path& path);
Status write_store_unlocked(const std::filesystem::path& path, const nlohmann::json& value);
Result<ClientStoreFileLock> acquire_client_store_lock(const std::filesystem::path& path);

}  // namespace tolvex::client_storage
