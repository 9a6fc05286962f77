#include "session_management/opencode_listing.h"

#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <mutex>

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
  auto data_home = env::get("XDG_DATA_HOME");
  fs::path user_home(env::home_dir());
  roots.push_back((data_home && !data_home->empty() ? fs::path(*data_home) : user_home / ".local" / "share") /
                  "opencode");
  return roots;
}

std::string listing_key(const std::optional<engine::EngineConfig>& config, const std::string& folder) {
  std::string key = folder + "\n";
  // A delete or an import may have reached a store the identities below do
  // not cover (a fallback delete's folders, another database).
  key += std::to_string(engine::opencode::opencode_store_changes()) + "\n";
  key += config && config->bin_path ? *config->bin_path : "";
  key += "\n";
  if (auto bin = engine::opencode::resolve_opencode_bin(config)) key += file_identity(*bin);
  for (const auto& root : database_candidates(config)) {
    key += "\n" + file_identity(root / "opencode.db");
    key += "\n" + file_identity(root / "opencode.db-wal");
  }
  return key;
}

struct ListingCache {
  std::mutex mutex;
  std::map<std::string, std::vector<engine::opencode::OpenCodeSessionEntry>> by_key;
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
  auto key = listing_key(config, folder);
  auto& cache = listing_cache();
  {
    std::lock_guard lock(cache.mutex);
    if (auto it = cache.by_key.find(key); it != cache.by_key.end()) return Rows(it->second);
  }
  auto rows = TRY(engine::opencode::opencode_session_list_core(env, workspace_id));
  // opencode writes its database while it lists; the listing stands for the
  // state it left behind.
  key = listing_key(config, folder);
  std::lock_guard lock(cache.mutex);
  // A stale key is never asked again; keep the cache to the live ones.
  std::erase_if(cache.by_key, [&](const auto& kv) { return kv.first.starts_with(folder + "\n"); });
  cache.by_key[key] = rows;
  return Rows(std::move(rows));
}

void clear_opencode_listing_cache() {
  auto& cache = listing_cache();
  std::lock_guard lock(cache.mutex);
  cache.by_key.clear();
}

}  // namespace tolvex::session_management
