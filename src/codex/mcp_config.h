#pragma once
// The MCP servers a JSON configuration file lists globally, flattened into a
// sorted list for display. Only what the list shows is read; environment
// variables, headers and argument values stay in the file.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/result.h"
#include "types/json_codec.h"

namespace tolvex::codex::mcp_config {

struct GlobalMcpServerEntry {
  std::string name;
  bool enabled = true;
  std::optional<std::string> transport;
  std::optional<std::string> command;
  std::optional<std::string> url;
  std::uint64_t args_count = 0;
  std::string source;

  bool operator==(const GlobalMcpServerEntry&) const = default;
};

// "Failed to read <path>: ..." or "Failed to parse <path>: ...".
Result<nlohmann::json> read_json_file(const std::filesystem::path& path);

// Both layouts: a "mcpServers" object (with "disabledMcpServers" names) or a
// list of server objects with their own "enabled". Sorted by lower-cased name.
Result<std::vector<GlobalMcpServerEntry>> parse_mcp_entries_from_json_value(const nlohmann::json& root,
                                                                            const std::string& source);

std::set<std::string> parse_disabled_mcp_set(const nlohmann::json& root);
std::vector<GlobalMcpServerEntry> parse_mcp_entries_from_object(const nlohmann::json& servers,
                                                                const std::set<std::string>& disabled,
                                                                const std::string& source);
std::vector<GlobalMcpServerEntry> parse_mcp_entries_from_array(const nlohmann::json& servers,
                                                               const std::string& source);

}  // namespace tolvex::codex::mcp_config

TOLVEX_DECLARE_RECORD(tolvex::codex::mcp_config::GlobalMcpServerEntry);
