#include "session_management/opencode_listing.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <set>

#include "core/env.h"
#include "engine/opencode/cores.h"
#include "engine/opencode/parse_helpers.h"
#include "engine/opencode/runner.h"

namespace tolvex::session_management {

namespace fs = std::filesystem;

namespace {

std::string file_identity(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return "-";
  return std::to_string(st.st_dev) + "/" + std::to_string(st.st_ino) + "/" + std::to_string(st.st_size) + "/" +
         std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
}

// Where OpenCode may keep its database: the configured home, its data folder.
std::vector<fs::path> database_candidates(const std::optional<engine::EngineConfig>& config) {
  std::vector<fs::path> roots;
  if (config && config->home_dir) roots.push_back(fs::path(*config->home_dir));
  if (auto home = env::get("OPENCODE_HOME"); home && !home->empty()) roots.push_back(fs::path(*home));
  roots.push_back(engine::opencode::opencode_data_folder());
  return roots;
}

// OpenCode's sessions as its database holds them, read without writing: a
// digest of the session rows, or none where the file is missing, locked or
// not a database of sessions. Every opencode run rewrites the database file,
// a probe of its version or its help too, so the file itself changes while
// no listed session did.
std::optional<std::string> sessions_digest(const fs::path& db_path) {
  std::error_code ec;
  if (!fs::is_regular_file(db_path, ec)) return std::nullopt;
  sqlite3* raw = nullptr;
  int rc = sqlite3_open_v2(db_path.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr);
  std::unique_ptr<sqlite3, decltype(&sqlite3_close)> db(raw, &sqlite3_close);
  if (rc != SQLITE_OK) return std::nullopt;
  sqlite3_busy_timeout(db.get(), 200);
  sqlite3_stmt* stmt_raw = nullptr;
  if (sqlite3_prepare_v2(db.get(), "SELECT * FROM session ORDER BY 1", -1, &stmt_raw, nullptr) != SQLITE_OK)
    return std::nullopt;
  std::unique_ptr<sqlite3_stmt, decltype(&sqlite3_finalize)> stmt(stmt_raw, &sqlite3_finalize);
  std::size_t digest = 0;
  std::size_t rows = 0;
  const int columns = sqlite3_column_count(stmt.get());
  while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW) {
    ++rows;
    for (int c = 0; c < columns; ++c) {
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt.get(), c));
      std::string_view value = text ? std::string_view(text, sqlite3_column_bytes(stmt.get(), c)) : "\x01null";
      digest = digest * 1099511628211u ^ std::hash<std::string_view>{}(value);
    }
  }
  if (rc != SQLITE_DONE) return std::nullopt;
  return "sessions " + std::to_string(rows) + "/" + std::to_string(digest);
}

// What a listing was read from: the program and OpenCode's databases.
std::string store_identity(const std::optional<engine::EngineConfig>& config) {
  std::string key = config && config->bin_path ? *config->bin_path : "";
  key += "\n";
  if (auto bin = engine::opencode::resolve_opencode_bin(config)) key += file_identity(*bin);
  for (const auto& root : database_candidates(config)) {
    if (auto digest = sessions_digest(root / "opencode.db")) {
      key += "\n" + *digest;
      continue;
    }
    key += "\n" + file_identity(root / "opencode.db");
    key += "\n" + file_identity(root / "opencode.db-wal");
  }
  return key;
}

struct Listing {
  // Deletes and imports of ours: they may reach a store the identity does
  // not cover (a fallback delete's folders, another database).
  std::uint64_t changes = 0;
  std::string identity;
  std::vector<engine::opencode::OpenCodeSessionEntry> rows;
};

using ListedRows = Result<std::vector<engine::opencode::OpenCodeSessionEntry>>;

// A listing under way: a request for its folder that finds the store as the
// run found it waits for its rows instead of starting one more opencode.
struct InFlight {
  std::uint64_t id = 0;
  std::uint64_t changes = 0;
  std::string identity;
  std::shared_future<ListedRows> rows;
};

struct ListingCache {
  std::mutex mutex;
  std::map<std::string, Listing> by_folder;
  std::map<std::string, InFlight> in_flight;
  std::uint64_t next_run = 0;
  int waiters = 0;
};

ListingCache& listing_cache() {
  static ListingCache cache;
  return cache;
}

}  // namespace

Result<std::optional<std::vector<engine::opencode::OpenCodeSessionEntry>>> cached_opencode_sessions(
    const engine::opencode::OpenCodeEnv& env, const std::string& workspace_id) {
  using Rows = std::optional<std::vector<engine::opencode::OpenCodeSessionEntry>>;
  if (env.enabled && !env.enabled()) return Rows();
  auto folder = TRY(env.workspace(workspace_id));
  auto config = env.engine_config();
  auto& cache = listing_cache();
  auto changes = engine::opencode::opencode_store_changes();
  auto before = store_identity(config);
  std::promise<ListedRows> promise;
  std::uint64_t run = 0;
  {
    std::unique_lock lock(cache.mutex);
    if (auto it = cache.by_folder.find(folder);
        it != cache.by_folder.end() && it->second.changes == changes && it->second.identity == before)
      return Rows(it->second.rows);
    if (auto it = cache.in_flight.find(folder);
        it != cache.in_flight.end() && it->second.changes == changes && it->second.identity == before) {
      auto shared = it->second.rows;
      ++cache.waiters;
      lock.unlock();
      const auto& rows = shared.get();
      lock.lock();
      --cache.waiters;
      lock.unlock();
      if (!rows) return Err(rows.error());
      return Rows(*rows);
    }
    run = ++cache.next_run;
    cache.in_flight.try_emplace(folder, InFlight{run, changes, before, promise.get_future().share()});
  }
  auto listed = engine::opencode::opencode_session_list_core(env, workspace_id);
  auto after = store_identity(config);
  auto changes_after = engine::opencode::opencode_store_changes();
  std::lock_guard lock(cache.mutex);
  if (auto it = cache.in_flight.find(folder); it != cache.in_flight.end() && it->second.id == run)
    cache.in_flight.erase(it);
  promise.set_value(listed);
  if (!listed) return Err(listed.error());
  // Kept only when the store stood still while it was read, so a listing is
  // served only for the very store it was read from: a session written
  // meanwhile (for this folder or any other) makes the next request list again.
  if (after == before && changes_after == changes) {
    cache.by_folder[folder] = Listing{changes, before, *listed};
  } else {
    cache.by_folder.erase(folder);
  }
  return Rows(std::move(*listed));
}

int opencode_listing_waiters() {
  auto& cache = listing_cache();
  std::lock_guard lock(cache.mutex);
  return cache.waiters;
}

void clear_opencode_listing_cache() {
  auto& cache = listing_cache();
  std::lock_guard lock(cache.mutex);
  cache.by_folder.clear();
}

}  // namespace tolvex::session_management
