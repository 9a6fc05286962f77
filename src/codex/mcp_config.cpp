/*
 * Reads MCP server definitions from JSON and reduces them to one flat list of entries.
 * parse_mcp_entries_from_json_value is the main path: it collects the disabled names, picks the
 * object or array parser by the shape of "mcpServers", and sorts the result by name. Both parsers
 * skip items they cannot use instead of failing, and share entry_from_definition for the common
 * fields. read_json_file is the separate step that loads a document from disk.
 */
#include "codex/mcp_config.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "core/file_io.h"
#include "core/unicode.h"
#include "types/json_io.h"

using namespace tolvex::types;

const RecordSchema& RecordTraits<tolvex::codex::mcp_config::GlobalMcpServerEntry>::schema() {
  using R = tolvex::codex::mcp_config::GlobalMcpServerEntry;
  // Built on the first call and shared from then on. The quoted names are the JSON keys, so
  // args_count appears as "argsCount".
  static const RecordSchema schema = make_record_schema<R>("GlobalMcpServerEntry", {
                                                                                     field<&R::name>("name"),
                                                                                     field<&R::enabled>("enabled"),
                                                                                     field<&R::transport>("transport"),
                                                                                     field<&R::command>("command"),
                                                                                     field<&R::url>("url"),
                                                                                     field<&R::args_count>("argsCount"),
                                                                                     field<&R::source>("source"),
                                                                                 });
  return schema;
}

namespace tolvex::codex::mcp_config {

using nlohmann::json;

namespace {

// A missing key, a value that is not a string and a blank string all give nothing, so callers need
// no checks of their own.
std::optional<std::string> trimmed_string(const json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  auto t = unicode::trim(it->get_ref<const std::string&>());
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

GlobalMcpServerEntry entry_from_definition(std::string name, bool enabled, const json& definition,
                                           const std::string& source) {
  GlobalMcpServerEntry entry{.name = std::move(name), .enabled = enabled, .source = source};
  entry.transport = trimmed_string(definition, "type");
  entry.command = trimmed_string(definition, "command");
  entry.url = trimmed_string(definition, "url");
  // The count is set only for an array: "args": [] gives 0, while a missing or differently typed
  // args leaves the field unset.
  if (auto args = definition.find("args"); args != definition.end() && args->is_array()) entry.args_count = args->size();
  return entry;
}

}  // namespace

Result<json> read_json_file(const std::filesystem::path& path) {
  auto bytes = core::read_file_bytes(path);
  if (!bytes) return Err("Failed to read " + path.string() + ": " + bytes.error());
  // Checked before parsing, so bad bytes are reported as a read failure and not as a JSON syntax
  // error.
  if (!unicode::is_valid_utf8(*bytes))
    return Err("Failed to read " + path.string() + ": stream did not contain valid UTF-8");
  auto value = parse_json_text(*bytes);
  if (!value) return Err("Failed to parse " + path.string() + ": " + value.error());
  return value;
}

// Names are trimmed but keep their case, so "Files" does not disable a server called "files".
// Anything but an array counts as an empty list.
std::set<std::string> parse_disabled_mcp_set(const json& root) {
  std::set<std::string> names;
  auto it = root.find("disabledMcpServers");
  if (it == root.end() || !it->is_array()) return names;
  for (const auto& item : *it) {
    if (!item.is_string()) continue;
    auto t = unicode::trim(item.get_ref<const std::string&>());
    if (!t.empty()) names.emplace(t);
  }
  return names;
}

std::vector<GlobalMcpServerEntry> parse_mcp_entries_from_object(const json& servers,
                                                                const std::set<std::string>& disabled,
                                                                const std::string& source) {
  std::vector<GlobalMcpServerEntry> entries;
  for (const auto& [key, value] : servers.items()) {
    // Trimmed the same way as the disabled names, so that the lookup below compares like with
    // like.
    std::string name(unicode::trim(key));
    if (name.empty() || !value.is_object()) continue;
    bool enabled = !disabled.contains(name);
    entries.push_back(entry_from_definition(std::move(name), enabled, value, source));
  }
  return entries;
}

std::vector<GlobalMcpServerEntry> parse_mcp_entries_from_array(const json& servers, const std::string& source) {
  std::vector<GlobalMcpServerEntry> entries;
  for (const auto& item : servers) {
    if (!item.is_object() || item.empty()) continue;
    // The presence of "id" alone decides which key is read. An item with a blank or non-string id
    // is skipped even when it has a usable name.
    auto name = trimmed_string(item, item.contains("id") ? "id" : "name");
    if (!name) continue;
    auto enabled_it = item.find("enabled");
    // In the array form each item carries its own switch, and a missing or non-boolean one means
    // enabled. The disabled list is not consulted here.
    bool enabled = enabled_it != item.end() && enabled_it->is_boolean() ? enabled_it->get<bool>() : true;
    auto server = item.find("server");
    // The definition may be nested under "server" or written straight into the item. The name and
    // the switch are read from the item in both cases.
    const json& definition = server != item.end() && server->is_object() ? *server : item;
    entries.push_back(entry_from_definition(std::move(*name), enabled, definition, source));
  }
  return entries;
}

Result<std::vector<GlobalMcpServerEntry>> parse_mcp_entries_from_json_value(const json& root,
                                                                            const std::string& source) {
  if (!root.is_object()) return Err("MCP config root is not a JSON object");
  auto disabled = parse_disabled_mcp_set(root);
  std::vector<GlobalMcpServerEntry> entries;
  if (auto servers = root.find("mcpServers"); servers != root.end()) {
    // A "mcpServers" value of another type gives an empty list, just as a missing one does, and
    // not an error.
    if (servers->is_object()) entries = parse_mcp_entries_from_object(*servers, disabled, source);
    else if (servers->is_array()) entries = parse_mcp_entries_from_array(*servers, source);
  }
  std::vector<std::pair<std::string, GlobalMcpServerEntry>> keyed;
  keyed.reserve(entries.size());
  // std::move is only a cast here, so to_lower still reads the name before the pair takes the
  // entry over.
  for (auto& e : entries) keyed.emplace_back(unicode::to_lower(e.name), std::move(e));
  // Sorting on the lower-cased key puts "alpha" before "Beta". Being stable, it keeps names that
  // differ only in case, such as "Foo" and "foo", in the order the parser gave them.
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  entries.clear();
  for (auto& [key, e] : keyed) entries.push_back(std::move(e));
  return entries;
}

}  // namespace tolvex::codex::mcp_config
