#include "client_storage/client_storage.h"

#include <fcntl.h>

#include <cerrno>

#include <nlohmann/json.hpp>

#include "app_paths/app_paths.h"
#include "core/unicode.h"
#include "core/fd.h"
#include "core/file_io.h"
#include "storage/file_read.h"
#include "storage/json_store.h"
#include "storage/os_error.h"
#include "types/json_io.h"

namespace tolvex::client_storage {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kStores[] = {"app", "redor", "layout", "threads", "composer"};

constexpr storage::LockFileScheme kClientStoreScheme{
    .wait = &kClientStoreLockWait,
    .poll = std::chrono::milliseconds(25),
    .write_pid = true,
    .timeout_message = "Timed out waiting for client store lock: {}",
};

Result<fs::path> client_dir() { return window_client_dir(); }

bool same_folder(const fs::path& a, const fs::path& b) {
  std::error_code ec;
  if (fs::equivalent(a, b, ec)) return true;
  auto ca = fs::weakly_canonical(a, ec);
  if (ec) return false;
  auto cb = fs::weakly_canonical(b, ec);
  return !ec && ca == cb;
}

Status create_dir(const fs::path& dir) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return Err(storage::os_error_text(ec));
  return {};
}

// Missing is null; a folder we may not search is an error, not a missing store.
Result<bool> present(const fs::path& path) {
  int err = storage::stat_error(path);
  if (err == 0) return true;
  if (storage::is_missing_error(err)) return false;
  return Err(storage::os_error_text(err));
}

}  // namespace

Result<fs::path> window_client_dir() { return TRY(app_paths::app_home_dir()) / "client"; }

Result<fs::path> daemon_client_dir(const fs::path& data_dir) {
  if (data_dir.empty()) return window_client_dir();
  if (auto window_data = app_paths::app_data_dir(); window_data && same_folder(*window_data, data_dir))
    return window_client_dir();
  return data_dir / "client";
}

Status adopt_earlier_daemon_stores(const fs::path& data_dir) {
  if (data_dir.empty()) return {};
  fs::path dir = TRY(daemon_client_dir(data_dir));
  std::error_code ec;
  // A folder of its own already, or the window's own.
  if (fs::exists(fs::symlink_status(dir, ec))) return {};
  auto home = app_paths::app_home_dir();
  if (!home) return {};
  fs::path earlier = *home / "client";
  if (same_folder(earlier, dir)) return {};
  // Made now in a fresh data folder too (nothing to carry over, and the
  // window's stores are not its), so that a later start does not take
  // the folder's own files for the marks of one in use before.
  bool used_before = app_paths::has_existing_app_data(data_dir);
  TRY(create_dir(dir));
  if (!used_before) return {};
  for (auto name : kStores) {
    fs::path source = earlier / (std::string(name) + ".json");
    if (!fs::is_regular_file(fs::symlink_status(source, ec))) continue;
    TRY(app_paths::copy_file(source, dir / source.filename()));
  }
  return {};
}

Result<fs::path> store_path(const fs::path& dir, std::string_view store) {
  bool known = false;
  for (auto name : kStores) known = known || name == store;
  if (!known) return Errf("Invalid client store name: {}", store);
  return dir / (std::string(store) + ".json");
}

Result<fs::path> store_path(std::string_view store) {
  // The name first: a bad one is refused before the home folder is asked for.
  TRY(store_path(fs::path(), store));
  return store_path(TRY(client_dir()), store);
}

Result<nlohmann::json> read_store_unlocked(const fs::path& path) {
  // Only the store's own file, as a write leaves it: a link in its place is
  // not followed (the next write puts a file of its own there), and nothing
  // that is not a regular file of a store's size is read, so a device or a
  // pipe cannot hold or fill the program.
  core::UniqueFd folder(::open(path.has_parent_path() ? path.parent_path().c_str() : ".",
                               O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  Result<std::string> text = folder ? core::read_regular_file_capped_at(folder.get(), path.filename().string(),
                                                                        kClientStoreReadCap)
                                    : Result<std::string>(Err(core::last_os_error()));
  if (!text) {
    int err = text.error().os_errno();
    if (storage::is_missing_error(err)) return nlohmann::json();
    if (err == ELOOP) return Errf("{} is a symbolic link, which is not followed", path.string());
    return std::unexpected(std::move(text).error());
  }
  if (!unicode::is_valid_utf8(*text)) return Err("stream did not contain valid UTF-8");
  // The front end's own state: a broken file is the reader's error, and the
  // file stays for the user to look at; only a write replaces it.
  return types::parse_json_text(*text);
}

Status write_store_unlocked(const fs::path& path, const nlohmann::json& value) {
  if (!path.has_parent_path() || path == path.root_path()) return Errf("Client store path has no parent: {}", path.string());
  TRY(create_dir(path.parent_path()));
  fs::path name = path.filename();
  if (name.empty() || name == "." || name == ".." || !unicode::is_valid_utf8(name.string()))
    return Errf("Client store path has invalid filename: {}", path.string());
  // The user's alone: the layout keeps the unsaved text of open files, which
  // may be a file only its owner can read.
  return storage::write_json_store(path, value, storage::FileAccess::Private);
}

Result<ClientStoreFileLock> acquire_client_store_lock(const fs::path& path) {
  return storage::LockFile::acquire(storage::lock_path_appending(path), kClientStoreScheme);
}

Result<nlohmann::json> client_store_read(const fs::path& dir, std::string_view store) {
  fs::path path = TRY(store_path(dir, store));
  return read_store_unlocked(path);
}

Status client_store_write(const fs::path& dir, std::string_view store, const nlohmann::json& data) {
  fs::path path = TRY(store_path(dir, store));
  TRY(create_dir(path.parent_path()));
  auto lock = TRY(acquire_client_store_lock(path));
  return write_store_unlocked(path, data);
}

Status client_store_patch(const fs::path& dir, std::string_view store, const nlohmann::json& patch) {
  fs::path path = TRY(store_path(dir, store));
  if (!patch.is_object()) return Err("client_store_patch expects an object patch");
  TRY(create_dir(path.parent_path()));
  auto lock = TRY(acquire_client_store_lock(path));
  // A store this cannot read (a link, a pipe, a file that does not parse) is
  // treated as a whole write treats it: the patch's members make a file of
  // the store's own. A regular file of ours that does not parse is kept
  // aside first, so nothing the person had is lost; a link's target is left
  // as it was. Otherwise every later patch would fail on it for good.
  nlohmann::json current;
  if (auto read = read_store_unlocked(path)) {
    current = std::move(*read);
  } else if (std::error_code ec; fs::is_regular_file(fs::symlink_status(path, ec))) {
    (void)storage::keep_aside(path);
  }
  nlohmann::json base = current.is_object() ? std::move(current) : nlohmann::json::object();
  for (auto it = patch.begin(); it != patch.end(); ++it) base[it.key()] = it.value();
  return write_store_unlocked(path, base);
}

Result<nlohmann::json> client_store_read(std::string_view store) {
  fs::path path = TRY(store_path(store));
  return read_store_unlocked(path);
}

Status client_store_write(std::string_view store, const nlohmann::json& data) {
  TRY(store_path(fs::path(), store));
  return client_store_write(TRY(client_dir()), store, data);
}

Status client_store_patch(std::string_view store, const nlohmann::json& patch) {
  TRY(store_path(fs::path(), store));
  return client_store_patch(TRY(client_dir()), store, patch);
}

Result<std::optional<std::string>> client_panel_lock_password_read() {
  fs::path path = TRY(client_dir()) / "pwd.txt";
  if (!TRY(present(path))) return std::optional<std::string>();
  return std::optional<std::string>(TRY(storage::read_utf8_file(path)));
}

Status client_panel_lock_password_write(std::string_view password) {
  fs::path dir = TRY(client_dir());
  TRY(create_dir(dir));
  // A password file: readable by the user only, and never half written.
  return core::replace_file_atomically(dir / "pwd.txt", password, {.new_file_mode = 0600, .force_mode = true});
}

}  // namespace tolvex::client_storage
