/*
 * Keeps named secrets in the desktop keyring through libsecret, or in a JSON file when there is no
 * session bus or the keyring fails. Store, load and remove each take one process-wide lock, read
 * the index from that file and then turn to the keyring if it applies; store and a remove that
 * changed something write the index back. On load, a name listed under keyring is asked of the
 * keyring first, and the file's own entry is the fallback. used_secret_service_ is reset at the
 * start of each of these calls and set once the keyring has answered.
 */
#include "platform/credential_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <libsecret/secret.h>

#include <cerrno>
#include <cstring>
#include <algorithm>
#include <mutex>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/crypto.h"
#include "core/env.h"
#include "core/file_io.h"
#include "core/fd.h"
#include "core/log.h"

namespace tolvex::platform {
namespace fs = std::filesystem;

namespace {

// The folder attribute separates stores whose fallback files lie in different folders: the same
// name in two folders is two keyring items. The null entry ends the attribute list.
const SecretSchema* schema() {
  static const SecretSchema s = {
      "com.vantiro.code.Secret",
      SECRET_SCHEMA_NONE,
      {
          {"folder", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {"name", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
      },
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &s;
}

// Without a session bus libsecret would try to start one; there is nobody to
// answer then, so go straight to the file.
bool session_bus_present() {
  auto address = env::get("DBUS_SESSION_BUS_ADDRESS");
  return address && !address->empty();
}

std::string os_error(int err) { return fmt::format("{} (os error {})", std::strerror(err), err); }

// Shared by all stores in the process and held from reading the index to writing it, so that two
// calls cannot overwrite each other's entries.
std::mutex& file_mutex() {
  static std::mutex m;
  return m;
}

// A missing file, text that does not parse and JSON that is not an object all read as an empty
// object. Other open and read errors are returned, which stops store and remove from replacing a
// file they could not read.
Result<nlohmann::json> read_fallback(const fs::path& file) {
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return nlohmann::json::object();
    return Err(os_error(errno));
  }
  core::UniqueFd owned(fd);
  std::string text;
  char buf[4096];
  ssize_t n;
  while ((n = ::read(fd, buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
  if (n < 0) return Err(os_error(errno));
  try {
    auto value = nlohmann::json::parse(text);
    return value.is_object() ? value : nlohmann::json::object();
  } catch (const std::exception&) {
    return nlohmann::json::object();
  }
}

Status write_fallback(const fs::path& file, const nlohmann::json& value) {
  // Secrets in this file are plain text, hence mode 0600.
  return core::replace_file_atomically(file, value.dump(2),
                                       {.new_file_mode = 0600, .create_parent = true, .force_mode = true});
}

// The fallback file holds {"file": {name: secret}, "keyring": [name, ...]}:
// secrets kept here, and the names of those kept in the keyring, so that the
// keyring is only asked about what was put there (no bus traffic, and no
// unlock prompt, for a user who never stored a token).
struct Index {
  nlohmann::json file = nlohmann::json::object();
  std::vector<std::string> keyring;
};

Result<Index> read_index(const fs::path& path) {
  auto raw = TRY(read_fallback(path));
  Index index;
  // Parts of the wrong type are skipped, so index.file is an object whatever the file held;
  // erasing by key would throw on an array or a string.
  if (raw.contains("file") && raw["file"].is_object()) index.file = raw["file"];
  if (raw.contains("keyring") && raw["keyring"].is_array())
    for (const auto& n : raw["keyring"])
      if (n.is_string()) index.keyring.push_back(n.get<std::string>());
  return index;
}

Status write_index(const fs::path& path, const Index& index) {
  // An empty index creates no file, but it does replace an existing one, so that the last removed
  // entry leaves the file too.
  if (index.file.empty() && index.keyring.empty() && !fs::exists(path)) return {};
  return write_fallback(path, nlohmann::json{{"file", index.file}, {"keyring", index.keyring}});
}

bool in_keyring(const Index& index, std::string_view name) {
  return std::find(index.keyring.begin(), index.keyring.end(), name) != index.keyring.end();
}

void log_keyring_error(const char* what, GError* error) {
  log::warn("[credentials] secret service {} failed: {}", what, error && error->message ? error->message : "unknown");
}

}  // namespace

CredentialStore::CredentialStore(fs::path fallback_file) : fallback_file_(std::move(fallback_file)) {}

Status CredentialStore::store(std::string_view name, std::string_view secret) {
  used_secret_service_ = false;
  std::lock_guard lock(file_mutex());
  Index index = TRY(read_index(fallback_file_));
  std::string n(name);
  if (session_bus_present()) {
    // Has to start null, as GLib expects an empty error slot; g_clear_error empties it again
    // before the second attempt.
    GError* error = nullptr;
    std::string s(secret), folder = fallback_file_.parent_path().string();
    std::string label = fmt::format("Vantiro Code {}", n);
    auto attempt = [&] {
      return secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), s.c_str(), nullptr,
                                        &error, "folder", folder.c_str(), "name", n.c_str(), nullptr);
    };
    gboolean ok = attempt();
    if (!ok && error) {
      // A restarted keyring daemon invalidates the cached session: reconnect once.
      g_clear_error(&error);
      secret_service_disconnect();
      ok = attempt();
    }
    if (ok) {
      used_secret_service_ = true;
      // The keyring holds it now; no copy stays in the file.
      index.file.erase(n);
      // The check keeps a name from being listed twice. Storing a over {"file": {"a": "x"},
      // "keyring": []} leaves {"file": {}, "keyring": ["a"]}.
      if (!in_keyring(index, n)) index.keyring.push_back(n);
      return write_index(fallback_file_, index);
    }
    log_keyring_error("store", error);
    if (error) g_error_free(error);
  }
  // Reached without a bus or after the keyring failed; replaces the value the file had under this
  // name.
  index.file[n] = std::string(secret);
  return write_index(fallback_file_, index);
}

Result<std::optional<std::string>> CredentialStore::load(std::string_view name) {
  used_secret_service_ = false;
  std::lock_guard lock(file_mutex());
  Index index = TRY(read_index(fallback_file_));
  std::string n(name);
  if (in_keyring(index, n) && session_bus_present()) {
    GError* error = nullptr;
    std::string folder = fallback_file_.parent_path().string();
    auto attempt = [&] {
      return secret_password_lookup_sync(schema(), nullptr, &error, "folder", folder.c_str(), "name", n.c_str(),
                                         nullptr);
    };
    gchar* value = attempt();
    // Null without an error means the keyring has no such item, so only a real error leads to a
    // reconnect.
    if (!value && error) {
      g_clear_error(&error);
      secret_service_disconnect();
      value = attempt();
    }
    if (value) {
      used_secret_service_ = true;
      // Copied before the free, since libsecret's buffer must not be read after it.
      std::string out(value);
      secret_password_free(value);
      return std::optional<std::string>(std::move(out));
    }
    if (error) {
      log_keyring_error("lookup", error);
      g_error_free(error);
    } else {
      // The keyring did answer, only without an item; the file is still tried below.
      used_secret_service_ = true;
    }
  }
  auto it = index.file.find(n);
  // An unknown name, or an entry that is not a string, gives an empty optional and not an error.
  if (it == index.file.end() || !it->is_string()) return std::optional<std::string>();
  return std::optional<std::string>(it->get<std::string>());
}

Status CredentialStore::remove(std::string_view name) {
  used_secret_service_ = false;
  std::lock_guard lock(file_mutex());
  Index index = TRY(read_index(fallback_file_));
  std::string n(name);
  // The file's copy is dropped whatever the keyring does; changed records whether the index has to
  // be written.
  bool changed = index.file.erase(n) > 0;
  if (in_keyring(index, n)) {
    if (session_bus_present()) {
      GError* error = nullptr;
      std::string folder = fallback_file_.parent_path().string();
      // The returned flag is not used: it is also false when nothing matched, so error alone tells
      // a failure. An item already gone therefore still takes its name off the list.
      secret_password_clear_sync(schema(), nullptr, &error, "folder", folder.c_str(), "name", n.c_str(), nullptr);
      if (error) {
        g_clear_error(&error);
        secret_service_disconnect();
        secret_password_clear_sync(schema(), nullptr, &error, "folder", folder.c_str(), "name", n.c_str(), nullptr);
      }
      if (error) {
        // Keep the name: the next save tries again. Saving must not fail
        // because a keyring is unwell.
        log_keyring_error("clear", error);
        g_error_free(error);
      } else {
        used_secret_service_ = true;
        std::erase(index.keyring, n);
        changed = true;
      }
    }
  }
  // Nothing is written for a name that was in neither place, or for one held only in the keyring
  // that could not be cleared now.
  if (!changed) return {};
  return write_index(fallback_file_, index);
}

}  // namespace tolvex::platform
