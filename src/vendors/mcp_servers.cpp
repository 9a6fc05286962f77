#include "vendors/mcp_servers.h"

#include <algorithm>
#include <set>

#include "app_paths/app_paths.h"
#include "claude_home/claude_home.h"
#include "core/env.h"
#include "core/file_io.h"
#include "core/log.h"
#include "core/unicode.h"
#include "storage/file_read.h"
#include "types/json_io.h"

namespace tolvex::vendors::mcp_config {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

Result<std::vector<GlobalMcpServerEntry>> entries_of(const fs::path& path, const std::string& source) {
  auto root = TRY(read_json_file(path));
  return parse_mcp_entries_from_json_value(root, source);
}

std::optional<std::string> trimmed_text(const json& object, std::string_view key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  std::string text(unicode::trim(it->get_ref<const std::string&>()));
  if (text.empty()) return std::nullopt;
  return text;
}

void fill_definition(GlobalMcpServerEntry& entry, const json& definition) {
  entry.transport = trimmed_text(definition, "type");
  entry.command = trimmed_text(definition, "command");
  entry.url = trimmed_text(definition, "url");
  auto args = definition.find("args");
  entry.args_count = args != definition.end() && args->is_array() ? args->size() : 0;
}

void warn(const fs::path& path, const std::string& message) {
  log::warn("[list_global_mcp_servers] Failed to parse {}: {}", path.string(), message);
}

}  // namespace

Result<json> read_json_file(const fs::path& path) {
  auto bytes = core::read_file_bytes(path);
  if (!bytes) return std::unexpected("Failed to read " + path.string() + ": " + bytes.error());
  if (!unicode::is_valid_utf8(*bytes))
    return std::unexpected("Failed to read " + path.string() + ": stream did not contain valid UTF-8");
  auto value = types::parse_json_text(*bytes);
  if (!value) return std::unexpected("Failed to parse " + path.string() + ": " + value.error());
  return std::move(*value);
}

Result<std::vector<GlobalMcpServerEntry>> parse_mcp_entries_from_json_value(const json& root, const std::string& source) {
  if (!root.is_object()) return std::unexpected(std::string("MCP config root is not a JSON object"));
  std::set<std::string> disabled;
  if (auto it = root.find("disabledMcpServers"); it != root.end() && it->is_array()) {
    for (const auto& item : *it) {
      if (!item.is_string()) continue;
      std::string name(unicode::trim(item.get_ref<const std::string&>()));
      if (!name.empty()) disabled.insert(std::move(name));
    }
  }
  std::vector<GlobalMcpServerEntry> out;
  auto servers = root.find("mcpServers");
  if (servers != root.end() && servers->is_object()) {
    for (const auto& [key, value] : servers->items()) {
      std::string name(unicode::trim(key));
      if (name.empty() || !value.is_object()) continue;
      GlobalMcpServerEntry entry{.name = name, .enabled = !disabled.contains(name), .source = source};
      fill_definition(entry, value);
      out.push_back(std::move(entry));
    }
  } else if (servers != root.end() && servers->is_array()) {
    for (const auto& item : *servers) {
      if (!item.is_object() || item.empty()) continue;
      auto name = trimmed_text(item, item.contains("id") ? "id" : "name");
      if (!name) continue;
      GlobalMcpServerEntry entry{.name = *name, .source = source};
      if (auto e = item.find("enabled"); e != item.end() && e->is_boolean()) entry.enabled = e->get<bool>();
      auto server = item.find("server");
      fill_definition(entry, server != item.end() && server->is_object() ? *server : item);
      out.push_back(std::move(entry));
    }
  }
  std::stable_sort(out.begin(), out.end(), [](const GlobalMcpServerEntry& a, const GlobalMcpServerEntry& b) {
    return unicode::to_lower(a.name) < unicode::to_lower(b.name);
  });
  return out;
}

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

using namespace tolvex::types;

const RecordSchema& RecordTraits<tolvex::vendors::mcp_config::GlobalMcpServerEntry>::schema() {
  using R = tolvex::vendors::mcp_config::GlobalMcpServerEntry;
  static const RecordSchema schema = make_record_schema<R>(
      "GlobalMcpServerEntry", {field<&R::name>("name"), field<&R::enabled>("enabled"), field<&R::transport>("transport"),
                               field<&R::command>("command"), field<&R::url>("url"),
                               field<&R::args_count>("argsCount"), field<&R::source>("source")});
  return schema;
}
