#include "vendors/mcp_servers.h"

#include <nlohmann/json.hpp>

#include "app_paths/app_paths.h"
#include "claude_home/claude_home.h"
#include "core/env.h"
#include "core/log.h"
#include "core/unicode.h"
#include "storage/file_read.h"

namespace tolvex::vendors::mcp_config {

namespace fs = std::filesystem;

namespace {

Result<std::vector<GlobalMcpServerEntry>> entries_of(const fs::path& path, const std::string& source) {
  auto root = TRY(codex::mcp_config::read_json_file(path));
  return codex::mcp_config::parse_mcp_entries_from_json_value(root, source);
}

void warn(const fs::path& path, const std::string& message) {
  log::warn("[list_global_mcp_servers] Failed to parse {}: {}", path.string(), message);
}

}  // namespace

std::optional<fs::path> claude_json_path() {
  if (auto dir = env::get("CLAUDE_CONFIG_DIR"); dir && !unicode::trim(*dir).empty()) {
    if (auto home = claude_home::resolve_effective_claude_home()) return *home / ".claude.json";
  }
  std::string home = env::home_dir();
  if (home.empty()) return std::nullopt;
  return fs::path(home) / ".claude.json";
}

Result<std::vector<GlobalMcpServerEntry>> list_global_mcp_servers() {
  auto claude_json = claude_json_path();
  if (!claude_json) return std::unexpected(std::string("Cannot determine home directory"));
  if (storage::path_exists(*claude_json)) {
    auto entries = entries_of(*claude_json, "claude_json");
    if (!entries) warn(*claude_json, entries.error());
    else if (!entries->empty()) return std::move(*entries);
  }
  auto app_home = TRY(app_paths::app_home_dir());
  fs::path config = app_home / "config.json";
  if (!storage::path_exists(config)) return std::vector<GlobalMcpServerEntry>{};
  auto entries = entries_of(config, "tolvex_config");
  if (!entries) {
    warn(config, entries.error());
    return std::vector<GlobalMcpServerEntry>{};
  }
  return std::move(*entries);
}

}  // namespace tolvex::vendors::mcp_config
